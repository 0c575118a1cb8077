/*
 * Turns a request to open a file or to focus the finder, read from shared keys in the user
 * defaults, into the same request on the keys of one editor role. The role comes from the selected
 * row, the set of centre editors and where the file is already shown. The role's path, line or
 * search keys are written before its counter is raised, so a pane that reacts to the counter finds
 * the details in place. A file that changes editors takes the same key writes, as when a started
 * agent displaces a centre editor.
 */
#include "Editing/EditorRouting.h"

#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "Menus/RequestCounters.h"

namespace corvanta::EditorRouting {

namespace {

// The path must match a row exactly; a path below a worktree finds nothing. The pointer leads into
// state.groups, so it is good only until the groups change.
const WorktreeItem* rowAt(const EditorRoutingState& state, const std::string& worktreePath) {
    for (const auto& group : state.groups)
        for (const auto& item : group.items)
            if (item.worktree.path == worktreePath)
                return &item;
    return nullptr;
}

// The state is updated before the callback runs, so both show the same set. Without a callback the
// change stays in the state alone.
void setCentreEditors(EditorRoutingState& state, std::set<std::string> paths) {
    state.centreEditors = std::move(paths);
    if (state.storeCentreEditors)
        state.storeCentreEditors(state.centreEditors);
}

void revealEditor(UserDefaults& defaults, EditorPaneRole role) {
    // The centre editor shows whenever its worktree is among the centre editors.
    if (role == EditorPaneRole::utility)
        RequestCounters::showUtilityTab(defaults, UtilityTabTarget::editor);
}

// A missing key and a stored empty string read the same, so callers need one test for both.
std::string text(const UserDefaults& defaults, const char* key) {
    return defaults.string(key).value_or("");
}

} // namespace

// The host directory is tested first, so its row can show an editor even while it has a session or
// one is starting.
bool centreCanShowEditor(const EditorRoutingState& state, const WorktreeItem& item) {
    const auto& path = item.worktree.path;
    if (item.worktree.isHostDirectory)
        return true;
    if (item.isPlaceholder())
        return false;
    if (state.resumingIn == path)
        return false;
    if (state.awaitedSessions.contains(path))
        return false;
    if (item.session)
        return false;
    return !state.startingIn.contains(path);
}

bool prefersCentreEditor(const EditorRoutingState& state, const std::string& worktreePath) {
    const auto* row = rowAt(state, worktreePath);
    if (!row)
        return false;
    // A host directory needs no entry among the centre editors; other rows need the entry and a
    // free centre column.
    if (row->worktree.isHostDirectory)
        return true;
    if (!state.centreEditors.contains(worktreePath))
        return false;
    return centreCanShowEditor(state, *row);
}

EditorPaneRole preferredEditorRole(const EditorRoutingState& state, const UserDefaults& defaults,
                                   const std::optional<std::string>& file,
                                   const std::optional<std::string>& worktreePath) {
    // Decided by the selected row alone, also for a request that names another worktree.
    bool centre = false;
    if (const auto& selected = state.selection)
        centre =
            selected->worktree.isHostDirectory ||
            (state.centreEditors.contains(selected->worktree.path) && centreCanShowEditor(state, *selected));
    // A utility editor that already shows the file keeps it, even when the centre could serve. A
    // centre editor that shows it counts only while `centre` holds. So with a centre-capable
    // selection, a file shown in the utility editor alone goes there again, and a file shown
    // nowhere goes to the centre.
    if (file && !file->empty() && worktreePath) {
        for (auto role : allEditorPaneRoles) {
            // An editor with no file recorded compares unequal and is passed over.
            if (fileShown(role, *worktreePath, defaults) != *file)
                continue;
            if (role == EditorPaneRole::utility || centre)
                return role;
        }
    }
    return centre ? EditorPaneRole::centre : EditorPaneRole::utility;
}

void routeOpenFileRequest(EditorRoutingState& state, UserDefaults& defaults) {
    auto file = text(defaults, RequestCounters::editorFilePath);
    auto worktree = text(defaults, RequestCounters::editorFileWorktree);
    // A request lacking either part writes no key and raises no counter.
    if (file.empty() || worktree.empty())
        return;
    auto role = preferredEditorRole(state, defaults, file, worktree);
    auto otherRole = other(role);
    // A file is never open in both editors of a worktree.
    if (fileShown(otherRole, worktree, defaults) == file)
        defaults.set(roleKey(otherRole, RequestCounters::editorFilePath, worktree), std::string());
    defaults.set(roleKey(role, RequestCounters::editorFilePath, worktree), file);
    defaults.set(roleKey(role, RequestCounters::editorFileLine, worktree),
                 defaults.integer(RequestCounters::editorFileLine));
    // Raised after the path and line are stored; raised earlier, an observer could read the
    // previous request's values.
    RequestCounters::increment(defaults, roleKey(role, RequestCounters::editorFile));
    revealEditor(defaults, role);
}

void routeFinderFocusRequest(EditorRoutingState& state, UserDefaults& defaults) {
    if (defaults.integer(RequestCounters::finderFocus) < 1)
        return;
    // With no file named, where files are open plays no part and the selected row decides alone.
    auto role = preferredEditorRole(state, defaults, std::nullopt, std::nullopt);
    defaults.set(roleKey(role, RequestCounters::finderSearchesContents),
                 defaults.boolean(RequestCounters::finderSearchesContents));
    RequestCounters::increment(defaults, roleKey(role, RequestCounters::finderFocus));
    revealEditor(defaults, role);
}

void receiveMoved(EditorRoutingState& state, UserDefaults& defaults, const std::string& file,
                  std::optional<std::int64_t> line, const std::string& worktreePath, EditorPaneRole role) {
    defaults.set(roleKey(role, RequestCounters::editorFilePath, worktreePath), file);
    // No line is stored as 0, which also overwrites the line left by an earlier file of this role
    // and worktree.
    defaults.set(roleKey(role, RequestCounters::editorFileLine, worktreePath), line.value_or(0));
    RequestCounters::increment(defaults, roleKey(role, RequestCounters::editorFile));
    if (role == EditorPaneRole::utility) {
        revealEditor(defaults, role);
        return;
    }
    // The set is changed in a copy and handed to setCentreEditors, so the callback hears of it,
    // also when the path was already in the set.
    auto paths = state.centreEditors;
    paths.insert(worktreePath);
    setCentreEditors(state, std::move(paths));
}

void displaceCentreEditors(EditorRoutingState& state, UserDefaults& defaults,
                           const std::set<std::string>& nowRunning) {
    // `nowRunning` must not be the state's own centreEditors, which is replaced inside this loop.
    for (const auto& path : nowRunning) {
        if (!state.centreEditors.contains(path))
            continue;
        auto paths = state.centreEditors;
        paths.erase(path);
        setCentreEditors(state, std::move(paths));
        // The worktree has already left the centre set here, so one without an open file gives up
        // its centre column and the utility tab is not brought up.
        auto file = fileShown(EditorPaneRole::centre, path, defaults);
        if (!file || file->empty())
            continue;
        // The name is held in `file` before its key is emptied, and the centre key is emptied
        // before the utility key is written, so the file is not recorded in both editors.
        defaults.set(roleKey(EditorPaneRole::centre, RequestCounters::editorFilePath, path), std::string());
        auto line = defaults.integer(roleKey(EditorPaneRole::centre, RequestCounters::editorFileLine, path));
        receiveMoved(state, defaults, *file, line, path, EditorPaneRole::utility);
    }
}

} // namespace corvanta::EditorRouting
