/*
 * Reduces the facts of a row to one pane by trying conditions in a fixed order, and gives each
 * pane a text name. The order is the rule: a session, for instance, wins over a centre editor, and
 * the start form is what remains when nothing else applies.
 */
#include "Window/PrimaryPane.h"

namespace corvanta {

PrimaryPane choosePrimaryPane(const PrimaryFacts& facts) {
    if (facts.isHostDirectory)
        return PrimaryPane::hostEditor;
    // A failure recorded on a real worktree is left to that row's other state.
    if (facts.isPlaceholder && facts.hasLaunchFailure)
        return PrimaryPane::launchFailure;
    if (facts.isPlaceholder)
        return PrimaryPane::launchProgress;
    if (facts.isResuming)
        return PrimaryPane::resuming;
    if (facts.isAwaitingSession)
        return PrimaryPane::awaitingSession;
    if (facts.hasSession)
        return PrimaryPane::agentTerminal;
    if (facts.showsCentreEditor)
        return PrimaryPane::centreEditor;
    // Starting here switches off both conversation lists: a main checkout with past sessions shows
    // its repository's list, but the start form once isStartingHere is set, provided no earlier
    // case applies.
    if (facts.isMainCheckout && !facts.isStartingHere)
        return PrimaryPane::repositoryConversations;
    if (facts.hasPastSessions && !facts.isStartingHere)
        return PrimaryPane::worktreeConversations;
    return PrimaryPane::startForm;
}

std::string primaryPaneName(PrimaryPane pane) {
    switch (pane) {
    case PrimaryPane::hostEditor:
        return "hostEditor";
    case PrimaryPane::launchFailure:
        return "launchFailure";
    case PrimaryPane::launchProgress:
        return "launchProgress";
    case PrimaryPane::resuming:
        return "resuming";
    case PrimaryPane::awaitingSession:
        return "awaitingSession";
    case PrimaryPane::agentTerminal:
        return "agentTerminal";
    case PrimaryPane::centreEditor:
        return "centreEditor";
    case PrimaryPane::repositoryConversations:
        return "repositoryConversations";
    case PrimaryPane::worktreeConversations:
        return "worktreeConversations";
    case PrimaryPane::startForm:
        return "startForm";
    }
    // Reached only by a value outside the enumerators.
    return "startForm";
}

} // namespace corvanta
