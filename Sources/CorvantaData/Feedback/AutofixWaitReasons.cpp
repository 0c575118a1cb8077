/*
 * Answers whether an autofix step may run now by checking the worktree first and its agent's pane
 * second, stopping at the first obstacle. Git state is compared with the target's branch and the
 * expected head, then the pane is found by its ID and its activity read. Each obstacle becomes a
 * text to show the user.
 */
#include "CorvantaData/Feedback/AutofixWaitReasons.h"

#include <exception>

namespace corvanta {

std::optional<std::string> AutofixWaitReasons::automationWaitReason(const AutofixDriver::Target& target,
                                                                    const std::string& head) const {
    const auto& worktree = target.worktree;
    // The queries below read a refused configuration as another branch or commit.
    try {
        git.requireRunnable(worktree.path);
    } catch (const std::exception& refused) {
        return std::string(refused.what());
    }
    if (git.currentBranch(worktree.path) != worktree.branch)
        return "Check out " + worktree.branch + " before autofixing";
    // An unreadable HEAD gives no value, which differs from any expected head and so ends up here
    // too.
    if (git.commitHash("HEAD", worktree.path) != head)
        return "Waiting: the local commit changed or could not be read";
    if (!target.allowsUncommitted && git.isDirty(worktree.path))
        return "Waiting for a clean worktree before accepting the fix";

    // Shared by three cases: a session without a pane ID, a pane list that cannot be fetched, and
    // a list without the pane.
    const std::string lost = "Waiting: the agent session could not be found";
    if (!target.session.paneID)
        return lost;
    std::vector<QuoltPane> listed;
    try {
        listed = panes();
    } catch (const std::exception&) {
        return lost;
    }
    const QuoltPane* pane = nullptr;
    for (const auto& candidate : listed)
        if (candidate.paneID == *target.session.paneID) {
            pane = &candidate;
            break;
        }
    if (!pane)
        return lost;
    // A matching pane ID is not enough: the pane must also still belong to the session the target
    // names.
    if (pane->sessionName != target.session.name || pane->isFinished)
        return "Waiting: the original agent session is no longer running";
    if (!pane->activity)
        return "Waiting for the agent's activity to be known";
    // Only a finished or idle turn lets the step go on; typing into a blocked or working agent's
    // pane would interrupt it.
    switch (*pane->activity) {
    case AgentActivity::blocked:
        return "Waiting for you to answer the agent";
    case AgentActivity::working:
        return "Your agent is working on something else. Autofix will wait until it finishes.";
    case AgentActivity::idle:
    case AgentActivity::done:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace corvanta
