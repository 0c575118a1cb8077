/*
 * Chooses the repositories whose git state the next reading reads, and records when each was
 * chosen. Until the model has loaded that is all of them; later chooseGitReads() decides from the
 * forced and changed paths, the power source, the selection and the earlier stamps.
 */
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Model/GitReadChoice.h"

namespace corvanta {

GitReadScope DashboardModel::gitReadScope(const std::set<std::string>& forcing) {
    auto started = now();
    if (!hasLoaded_) {
        // The first reading reads everything; what the watcher gathered meanwhile stays for the next.
        auto stamped = gitReadAt_;
        for (const auto& group : groups_)
            stamped[group.repository.path] = started;
        setGitReadAt(std::move(stamped));
        return GitReadScope::all();
    }
    auto changed = watcher_->consumeChangedPaths();
    std::optional<std::string> selectedRepository;
    if (selection_)
        selectedRepository = selection_->worktree.repositoryPath;
    auto choice = chooseGitReads(GitReadFacts{groups_, forcing, changed, watcher_->isWatching(),
                                              isOnBattery(), selectedRepository, gitReadAt_, started});
    if (!choice.stacksDue.empty()) {
        auto due = nextStackDerivation_;
        // A date in the distant past makes the stack derivation due at once.
        for (const auto& path : choice.stacksDue)
            due[path] = Date::distantPast();
        setNextStackDerivation(std::move(due));
    }
    auto stamped = gitReadAt_;
    // Stamped with the time taken on entry; repositories not chosen keep their older stamp.
    for (const auto& path : choice.repositories)
        stamped[path] = started;
    setGitReadAt(std::move(stamped));
    return GitReadScope::only(std::move(choice.repositories));
}

} // namespace corvanta
