#pragma once

#include <string>

namespace corvanta {

// What the primary column of a worktree row shows below its strip, in the order the cases are tried.
enum class PrimaryPane {
    hostEditor,
    launchFailure,
    launchProgress,
    resuming,
    awaitingSession,
    agentTerminal,
    centreEditor,
    repositoryConversations,
    worktreeConversations,
    startForm,
};

// The facts of a row and of the window that decide its pane.
struct PrimaryFacts {
    bool isHostDirectory = false;
    bool isPlaceholder = false;
    bool hasLaunchFailure = false;
    bool isResuming = false; // the window resumes the row's last conversation
    bool isAwaitingSession = false;
    bool hasSession = false;
    bool showsCentreEditor = false; // listed among the centre editors and allowed to show one
    bool isMainCheckout = false;
    bool isStartingHere = false; // the user chose to start a session in this row
    bool hasPastSessions = false;

    bool operator==(const PrimaryFacts&) const = default;
};

// The first case that applies.
PrimaryPane choosePrimaryPane(const PrimaryFacts& facts);

// A stable name of each case, for object names and test output.
std::string primaryPaneName(PrimaryPane pane);

} // namespace corvanta
