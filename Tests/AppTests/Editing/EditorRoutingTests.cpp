/*
 * Checks how requests to open a file or focus the finder are routed to one of two editors, centre
 * or utility, through keys in user defaults. The builders at the top make a window state and the
 * exact list of writes one outcome should leave. The tests seed a recording defaults object, empty
 * its log where seeding filled it, make the call and compare the whole log, so a missing, extra or
 * reordered write fails. Later tests cover the centre preference that steers the routing, the
 * moves between the editors and the set of worktrees with a running session.
 */
#include "AppTests/Editing/RecordingDefaults.h"
#include "Editing/EditorRouting.h"
#include "Window/SessionResume.h"

#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using Value = UserDefaults::Value;
using Writes = std::vector<RecordingDefaults::Write>;

// The first two paths are the rows a window normally lists. The third takes the place of the first
// in the placeholder state, and nothing but its path sets that row apart from an idle one.
const std::string worktree = "/w/app/fix";
const std::string otherWorktree = "/w/app/docs";
const std::string placeholder = "/r/app/.pending/fix the bug";

// Each value puts the selected row in one condition that can sway the choice of editor. With none
// the same rows are listed but the state has no selection.
enum class Selected {
    none,
    idle,
    runningAgent,
    hostDirectory,
    placeholder,
    awaitingSession,
    starting,
    resuming
};

// Only the path and the host flag vary. The session stays unset, so a plain row counts as having
// no agent.
WorktreeItem row(const std::string& path, bool isHost = false) {
    WorktreeItem item;
    item.worktree = Worktree{"app", "/r/app", "fix", path, isHost};
    return item;
}

// Works on its own copy, so the row passed in keeps its empty session.
WorktreeItem running(WorktreeItem item) {
    item.session = AgentSession{"corvanta--app--fix--claude", AgentKind::claudeCode, SessionStatus::running};
    return item;
}

// The window with the selected row in the given state, listed in the centre editors or not.
EditorRoutingState window(Selected selected, bool centreListed) {
    EditorRoutingState state;
    WorktreeItem item = row(worktree);
    // A running agent, a host directory and a placeholder are properties of the row itself. The
    // awaited, starting and resuming conditions leave the row idle and are recorded in the window
    // state under its path instead.
    switch (selected) {
    case Selected::runningAgent:
        item = running(item);
        break;
    case Selected::hostDirectory:
        item = row(worktree, true);
        break;
    case Selected::placeholder:
        item = row(placeholder);
        break;
    case Selected::awaitingSession:
        state.awaitedSessions = {worktree};
        break;
    case Selected::starting:
        state.startingIn = {worktree};
        break;
    case Selected::resuming:
        state.resumingIn = worktree;
        break;
    // Covers none and idle, which both keep the plain row; they part ways below, where the
    // selection is set.
    default:
        break;
    }
    // The group is filled after the switch so that the listed row and the selection are the same
    // finished item. The second row is idle in every window.
    RepositoryGroup group;
    group.repository = Repository{"app", "/r/app", std::nullopt};
    group.items = {item, row(otherWorktree)};
    state.groups = {group};
    if (selected != Selected::none)
        state.selection = item;
    // Lists the path of the item, not the worktree constant, so a placeholder window lists the
    // placeholder's own path.
    if (centreListed)
        state.centreEditors = {item.worktree.path};
    return state;
}

// The log of a file opening in the utility editor. Path and line are kept per worktree, but the
// request counter is shared by the whole role. It comes after them, so whoever reacts to the
// counter finds both already in place. The last two writes bring the pane and its editor tab into
// view.
Writes utilityOpened(const std::string& path, std::int64_t line, std::int64_t request = 1) {
    return {{"editorFilePath.utility." + worktree, Value(path)},
            {"editorFileLine.utility." + worktree, Value(line)},
            {"editorFileRequest.utility", Value(request)},
            {"showsUtilityPane", Value(true)},
            {"utilityTab", Value("editor")}};
}

// The centre counterpart has no pane or tab to reveal, so it ends with the counter. That is 1 in
// every case here because no test seeds a centre counter.
Writes centreOpened(const std::string& path, std::int64_t line, const std::string& in = worktree) {
    return {{"editorFilePath.centre." + in, Value(path)},
            {"editorFileLine.centre." + in, Value(line)},
            {"editorFileRequest.centre", Value(1)}};
}

Writes concat(Writes first, const Writes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

using Before = std::vector<std::pair<std::string, Value>>;

// Each case seeds the editors' keys, places a request in the three keys without a role suffix, and
// expects either a full opening in one editor or no write at all.
TEST(EditorRoutingTest, AnOpenRequestIsRewrittenOntoTheKeysOfOneEditor) {
    struct Case {
        const char* name;
        Selected selected;
        bool centreListed;
        Before before;
        std::string file;
        std::string requestWorktree;
        std::int64_t line;
        Writes expected;
    };
    const std::string utilityKey = "editorFilePath.utility." + worktree;
    const std::string centreKey = "editorFilePath.centre." + worktree;
    // The editors' keys before the request.
    const Before none;
    const Before inUtility{{utilityKey, Value("src/a.c")}};
    // The seeded counter of 4 shows that a request adds one to the stored value: the case using it
    // expects 5, while an absent counter leads to 1.
    const Before inUtilityAfterFour{{utilityKey, Value("src/a.c")}, {"editorFileRequest.utility", Value(4)}};
    const Before inCentre{{centreKey, Value("src/a.c")}};
    const Before inBoth{{centreKey, Value("src/a.c")}, {utilityKey, Value("src/a.c")}};
    // Closing a file is a single write of an empty path, made before the other editor opens it.
    // The line key of the closed editor is left as it was.
    auto closing = [](const std::string& key, const Writes& then) {
        return concat({{key, Value("")}}, then);
    };
    // The selected row decides, not the worktree named in the request. README.md for the other
    // worktree goes to the centre although only the selected path is listed there, and its keys
    // still carry the other worktree's path. A file already open in the utility editor alone goes
    // back there even when the centre is free, whereas src/b.c in the same window goes to the
    // centre.
    const std::vector<Case> cases{
        {"no worktree", Selected::idle, true, none, "src/a.c", "", 3, {}},
        {"no file", Selected::idle, true, none, "", worktree, 3, {}},
        {"no selection: utility", Selected::none, false, none, "src/a.c", worktree, 3,
         utilityOpened("src/a.c", 3)},
        {"agent running: utility", Selected::runningAgent, true, none, "src/a.c", worktree, 12,
         utilityOpened("src/a.c", 12)},
        {"centre shows the editor: centre", Selected::idle, true, none, "src/a.c", worktree, 12,
         centreOpened("src/a.c", 12)},
        // Only a file left open in both editors meets itself in the other one.
        {"open in both: centre keeps it, utility closes it", Selected::idle, true, inBoth, "src/a.c",
         worktree, 12, closing(utilityKey, centreOpened("src/a.c", 12))},
        {"centre editor not listed: utility", Selected::idle, false, none, "src/a.c", worktree, 0,
         utilityOpened("src/a.c", 0)},
        {"already open in utility: back there", Selected::idle, true, inUtilityAfterFour, "src/a.c", worktree,
         7, utilityOpened("src/a.c", 7, 5)},
        {"open in utility, another file: centre", Selected::idle, true, inUtility, "src/b.c", worktree, 7,
         centreOpened("src/b.c", 7)},
        {"open in centre that an agent now holds: utility", Selected::runningAgent, true, inCentre, "src/a.c",
         worktree, 7, closing(centreKey, utilityOpened("src/a.c", 7))},
        {"host directory: centre", Selected::hostDirectory, false, none, "/etc/hosts", worktree, 0,
         centreOpened("/etc/hosts", 0)},
        {"launch placeholder: utility", Selected::placeholder, true, none, "src/a.c", worktree, 1,
         utilityOpened("src/a.c", 1)},
        {"session awaited: utility", Selected::awaitingSession, true, none, "src/a.c", worktree, 1,
         utilityOpened("src/a.c", 1)},
        {"new session starting: utility", Selected::starting, true, none, "src/a.c", worktree, 1,
         utilityOpened("src/a.c", 1)},
        {"resuming: utility", Selected::resuming, true, none, "src/a.c", worktree, 1,
         utilityOpened("src/a.c", 1)},
        {"another worktree follows the selected row", Selected::idle, true, none, "README.md", otherWorktree,
         2, centreOpened("README.md", 2, otherWorktree)},
    };
    for (const auto& c : cases) {
        RecordingDefaults defaults;
        for (const auto& [key, value] : c.before)
            defaults.set(key, value);
        defaults.set("editorFilePath", c.file);
        defaults.set("editorFileLine", c.line);
        defaults.set("editorFileWorktree", c.requestWorktree);
        // Empties the log after seeding, so that it holds nothing but what the routing writes.
        defaults.writes.clear();
        auto state = window(c.selected, c.centreListed);
        EditorRouting::routeOpenFileRequest(state, defaults);
        EXPECT_EQ(defaults.writes, c.expected) << c.name;
    }
}

TEST(EditorRoutingTest, AFileOpenUnderTheOlderPerRoleKeysCountsAsOpen) {
    RecordingDefaults defaults;
    // The older layout holds one path per role and names its worktree in a second key. The file
    // therefore counts as open only for that worktree and that role.
    defaults.set("editorFilePath.utility", "src/a.c");
    defaults.set("editorFileWorktree.utility", worktree);
    EXPECT_EQ(fileShown(EditorPaneRole::utility, worktree, defaults), "src/a.c");
    EXPECT_EQ(fileShown(EditorPaneRole::utility, otherWorktree, defaults), std::nullopt);
    EXPECT_EQ(fileShown(EditorPaneRole::centre, worktree, defaults), std::nullopt);
    // The worktree's own key wins over the older ones, also when it is empty (the file was closed).
    defaults.set("editorFilePath.utility." + worktree, "");
    EXPECT_EQ(fileShown(EditorPaneRole::utility, worktree, defaults), "");

    // Removing the worktree's own key, unlike emptying it, lets the older pair count again. The
    // file it names then draws a request back to the utility editor, while another file gets the
    // centre, which is listed and idle.
    defaults.set("editorFilePath.utility." + worktree, std::nullopt);
    auto state = window(Selected::idle, true);
    EXPECT_EQ(EditorRouting::preferredEditorRole(state, defaults, std::string("src/a.c"), worktree),
              EditorPaneRole::utility);
    EXPECT_EQ(EditorRouting::preferredEditorRole(state, defaults, std::string("src/b.c"), worktree),
              EditorPaneRole::centre);
}

TEST(EditorRoutingTest, AFinderFocusRequestGoesToTheSelectedRowsEditor) {
    struct Case {
        const char* name;
        std::int64_t counter;
        Selected selected;
        bool searchesContents;
        Writes expected;
    };
    // The incoming counter only signals a request and is not copied: 3 still gives 1, since the
    // role's own counter starts from nothing. At 0 the search flag is not passed on either.
    // Otherwise the flag is written before the counter, so it is current when the focus request
    // shows.
    const std::vector<Case> cases{
        {"counter reset to 0", 0, Selected::idle, true, {}},
        {"centre",
         1,
         Selected::idle,
         true,
         {{"finderSearchesContents.centre", Value(true)}, {"finderFocusRequest.centre", Value(1)}}},
        {"utility",
         3,
         Selected::runningAgent,
         false,
         {{"finderSearchesContents.utility", Value(false)},
          {"finderFocusRequest.utility", Value(1)},
          {"showsUtilityPane", Value(true)},
          {"utilityTab", Value("editor")}}},
    };
    for (const auto& c : cases) {
        RecordingDefaults defaults;
        defaults.set("finderSearchesContents", c.searchesContents);
        defaults.set("finderFocusRequest", c.counter);
        defaults.writes.clear();
        auto state = window(c.selected, true);
        EditorRouting::routeFinderFocusRequest(state, defaults);
        EXPECT_EQ(defaults.writes, c.expected) << c.name;
    }
}

TEST(EditorRoutingTest, AnAgentStartingTakesItsCentreColumnBackAndItsFileMovesToTheUtilityEditor) {
    RecordingDefaults defaults;
    defaults.set("editorFilePath.centre." + worktree, "src/main.c");
    defaults.set("editorFileLine.centre." + worktree, 40);
    defaults.writes.clear();
    auto state = window(Selected::runningAgent, false);
    // The helper lists at most the selected path, so both worktrees are entered by hand.
    state.centreEditors = {worktree, otherWorktree};
    // Keeps every stored set, not just the last, to show that each closed editor is stored
    // separately and that the unlisted path causes no store.
    std::vector<std::set<std::string>> stored;
    state.storeCentreEditors = [&](const std::set<std::string>& paths) { stored.push_back(paths); };

    // The other worktree goes first although it is named last, because its path sorts ahead:
    // /w/app/docs before /w/app/fix. That is why the first stored set still holds the selected
    // one.
    EditorRouting::displaceCentreEditors(state, defaults, {"/w/not/listed", worktree, otherWorktree});

    // The centre editor of the other worktree showed no file: it only closes.
    EXPECT_EQ(stored, (std::vector<std::set<std::string>>{{worktree}, {}}));
    EXPECT_EQ(defaults.writes,
              concat({{"editorFilePath.centre." + worktree, Value("")}}, utilityOpened("src/main.c", 40)));
    EXPECT_TRUE(state.centreEditors.empty());
}

TEST(EditorRoutingTest, AMovedFileOpensInTheOtherEditor) {
    RecordingDefaults defaults;
    auto state = window(Selected::idle, false);
    std::set<std::string> stored;
    state.storeCentreEditors = [&](const std::set<std::string>& paths) { stored = paths; };

    EditorRouting::receiveMoved(state, defaults, "src/a.c", std::nullopt, worktree, EditorPaneRole::centre);
    EXPECT_EQ(defaults.writes, centreOpened("src/a.c", 0));
    EXPECT_EQ(stored, (std::set<std::string>{worktree}));
    EXPECT_TRUE(EditorRouting::prefersCentreEditor(state, worktree));

    defaults.writes.clear();
    // The utility counter starts at 1 despite the earlier centre request, as the roles count
    // separately. The centre's key still holds the file from the first move, yet no closing write
    // is expected from this call.
    EditorRouting::receiveMoved(state, defaults, "src/a.c", 9, worktree, EditorPaneRole::utility);
    EXPECT_EQ(defaults.writes, utilityOpened("src/a.c", 9));
}

TEST(EditorRoutingTest, TheCentrePreferenceOfAWorktree) {
    struct Case {
        const char* name;
        Selected selected;
        bool centreListed;
        std::string path;
        bool prefers;
    };
    // Being listed is not enough, since a running agent or a placeholder overrides it, and a host
    // directory needs no listing. A path without a row gives false.
    const std::vector<Case> cases{
        {"no row has the path", Selected::idle, true, "/w/app/gone", false},
        {"host directory, centre never chosen", Selected::hostDirectory, false, worktree, true},
        {"centre listed and free", Selected::idle, true, worktree, true},
        {"centre not listed", Selected::idle, false, worktree, false},
        {"agent running", Selected::runningAgent, true, worktree, false},
        {"launch placeholder", Selected::placeholder, true, placeholder, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditorRouting::prefersCentreEditor(window(c.selected, c.centreListed), c.path), c.prefers)
            << c.name;
}

TEST(EditorRoutingTest, RunningWorktreesAreThoseWhoseSessionRuns) {
    RepositoryGroup group;
    // A finished session is still present on its row, so this row proves that the status is
    // checked and not merely whether a session exists. The third row has no session at all.
    auto finished = running(row("/w/app/done"));
    finished.session->status = SessionStatus::finished;
    group.items = {running(row(worktree)), finished, row(otherWorktree)};
    EXPECT_EQ(SessionResume::runningWorktreePaths({group}), (std::set<std::string>{worktree}));
}

} // namespace
} // namespace corvanta::testing
