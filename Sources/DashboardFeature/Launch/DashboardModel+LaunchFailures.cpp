/*
 * Looks up, dismisses and retries failed launches, which the model keeps in launchFailures_ by
 * worktree path. Dismissing drops the entry and, for a placeholder, the row as well. Retrying goes
 * through dismissing, then hands the saved draft on as a LaunchRetry, which either the worktree's
 * own form or the new session form takes.
 */
#include "DashboardFeature/Model/DashboardModel.h"

namespace corvanta {

std::optional<LaunchFailure> DashboardModel::launchFailure(const WorktreeItem& item) const {
    // A session on the row outranks an older failure there.
    if (item.session)
        return std::nullopt;
    auto found = launchFailures_.find(item.worktree.path);
    if (found == launchFailures_.end())
        return std::nullopt;
    return found->second;
}

std::shared_ptr<LaunchProgress> DashboardModel::launchProgress(const WorktreeItem& item) const {
    // A path without an entry of its own falls back to the shared launchProgress_.
    auto found = launchProgresses_.find(item.worktree.path);
    return found != launchProgresses_.end() ? found->second : launchProgress_;
}

std::optional<Repository> DashboardModel::repository(const Worktree& worktree) const {
    for (const auto& group : groups_)
        if (group.repository.path == worktree.repositoryPath)
            return group.repository;
    return std::nullopt;
}

// A real worktree keeps its row and loses only the failure; a placeholder row goes even when no
// failure is stored for it.
void DashboardModel::dismissLaunchFailure(const Worktree& worktree) {
    if (launchFailures_.contains(worktree.path)) {
        auto failures = launchFailures_;
        failures.erase(worktree.path);
        setLaunchFailures(std::move(failures));
    }
    if (!worktree.isPlaceholder())
        return;
    // The selection moves on before its row goes.
    if (selection_ && selection_->worktree.path == worktree.path)
        selectMainCheckout(repository(worktree));
    forgetPlaceholder(worktree);
}

void DashboardModel::retryLaunch(const Worktree& worktree) {
    auto found = launchFailures_.find(worktree.path);
    if (found == launchFailures_.end())
        return;
    // `found` points into a map that dismissLaunchFailure replaces, so the draft has to be copied
    // out first.
    auto draft = found->second.draft;
    auto listed = repository(worktree);
    dismissLaunchFailure(worktree);
    bool isPlaceholder = worktree.isPlaceholder();
    setLaunchRetry(LaunchRetry{worktree.repositoryPath,
                               isPlaceholder ? std::nullopt : std::optional<std::string>(worktree.path),
                               draft});
    if (!isPlaceholder)
        return; // the worktree's own form is on screen below the failure and takes the retry
    setNewSessionBase(draft.base);
    setNewSessionRepository(listed);
    setShowsNewSession(true); // closes the repository finder
    selectMainCheckout(listed);
}

} // namespace corvanta
