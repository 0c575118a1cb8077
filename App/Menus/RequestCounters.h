#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Controls/TextFindable.h"

#include <string>
#include <string_view>

namespace corvanta {

// The requests that menus and views leave for the views that act on them: an integer counter in the
// user defaults per kind of request. A sender writes the request's companion values first and moves
// the counter on by one last, so an observer woken by the counter reads companions of this request.
// Observers act on changes of a counter, never on its value.
namespace RequestCounters {

inline constexpr const char* dashboardRefresh = "dashboardRefreshRequest";
inline constexpr const char* pullRequestCache = "pullRequestCacheGeneration";
inline constexpr const char* browser = "browserRequest";
inline constexpr const char* editorFile = "editorFileRequest";
inline constexpr const char* finderFocus = "finderFocusRequest";
inline constexpr const char* resizePanes = "resizePanesRequest";
inline constexpr const char* newShell = "newShellRequest";
inline constexpr const char* clearShell = "clearShellRequest";
inline constexpr const char* closeBrowser = "closeBrowserRequest";
inline constexpr const char* push = "pushRequest";
inline constexpr const char* rebase = "rebaseRequest";
inline constexpr const char* commit = "commitRequest";
inline constexpr const char* reviewFind = "reviewFindRequest";
inline constexpr const char* reviewFindNext = "reviewFindNextRequest";
inline constexpr const char* reviewFindPrevious = "reviewFindPreviousRequest";

// Companion and state keys.
inline constexpr const char* utilityTabKey = "utilityTab";
inline constexpr const char* showsUtilityPaneKey = "showsUtilityPane";
inline constexpr const char* finderSearchesContents = "finderSearchesContents";
inline constexpr const char* browserAddress = "browserAddress";
inline constexpr const char* editorFilePath = "editorFilePath";
inline constexpr const char* editorFileLine = "editorFileLine";
inline constexpr const char* editorFileWorktree = "editorFileWorktree";
inline constexpr const char* closeBrowserPath = "closeBrowserPath";

// Reads the counter (0 when it was never written) and writes it plus one.
void increment(UserDefaults& defaults, const std::string& counter);

// "showsUtilityPane": true unless a false value is stored.
bool showsUtilityPane(const UserDefaults& defaults);

// Shows the utility pane on the tab with this raw value; no counter moves.
void showUtilityTab(UserDefaults& defaults, std::string_view tab);
// A new shell tab in the selected worktree, shown in the utility pane.
void requestNewShell(UserDefaults& defaults);
// The editor's file finder, searching file contents or file names.
void requestFinderFocus(UserDefaults& defaults, bool searchesContents);
// The review screen's find bar takes a Find command no focused view took.
void requestReviewFind(UserDefaults& defaults, TextFinderAction action);

} // namespace RequestCounters

} // namespace corvanta
