#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "ReviewFeature/Editor/EditorPaneRole.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanta {

// What editor routing reads of the main window: the dashboard's rows and selection and the window's
// own state. Routing keeps nothing of its own; what it decides it writes into the user defaults, where
// the editor panes observe their role's keys.
struct EditorRoutingState {
    std::vector<RepositoryGroup> groups;
    std::optional<WorktreeItem> selection;
    // The worktrees whose centre column shows the editor.
    std::set<std::string> centreEditors;
    std::set<std::string> startingIn;
    std::optional<std::string> resumingIn;
    // Rows restored from the sidebar cache whose session the first reading has not listed yet.
    std::set<std::string> awaitedSessions;
    // Told each new set of centre editors as routing changes it (the window stores and shows it).
    std::function<void(const std::set<std::string>&)> storeCentreEditors;
};

// Decides which of a worktree's two editors serves a request to open a file or to focus the file
// finder, and rewrites the request onto that editor's keys. Main thread only; nothing waits.
namespace EditorRouting {

// Whether the row's centre column may show an editor now: not while an agent session occupies it.
bool centreCanShowEditor(const EditorRoutingState& state, const WorktreeItem& item);
// Whether a listed worktree's centre editor is the one to use; false for a path no row has.
bool prefersCentreEditor(const EditorRoutingState& state, const std::string& worktreePath);
// The editor for a file (none: for the finder), decided by the selected row and by where the file
// is already open.
EditorPaneRole preferredEditorRole(const EditorRoutingState& state, const UserDefaults& defaults,
                                   const std::optional<std::string>& file,
                                   const std::optional<std::string>& worktreePath);

// The request of "editorFilePath", "editorFileLine" and "editorFileWorktree", routed to one editor.
void routeOpenFileRequest(EditorRoutingState& state, UserDefaults& defaults);
// The request of "finderFocusRequest" with "finderSearchesContents", routed to one editor.
void routeFinderFocusRequest(EditorRoutingState& state, UserDefaults& defaults);
// A file that one editor pane gave away, opened in the editor of `role`.
void receiveMoved(EditorRoutingState& state, UserDefaults& defaults, const std::string& file,
                  std::optional<std::int64_t> line, const std::string& worktreePath, EditorPaneRole role);
// Hands the centre columns of worktrees whose agent now runs back to the agent; a file their centre
// editor showed moves to the utility editor at the same line.
void displaceCentreEditors(EditorRoutingState& state, UserDefaults& defaults,
                           const std::set<std::string>& nowRunning);

} // namespace EditorRouting

} // namespace corvanta
