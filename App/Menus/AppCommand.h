#pragma once

namespace corvanta {

// Every command of the main window's menu bar.
enum class AppCommand {
    // File
    newAgentSession,
    openRepository,
    manageSessions,
    settings,
    quit,
    // Edit
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    find,
    findNext,
    findPrevious,
    // View
    toggleUtilityPane,
    showReview,
    showPullRequests,
    showEditor,
    showShell,
    showBrowser,
    showMessages,
    resizePanes,
    findFile,
    searchFileContents,
    // Worktree
    newShell,
    clearShell,
    push,
    rebaseOnOrigin,
    commitOutstanding,
    refresh,
};

} // namespace corvanta
