#include "CorvantaData/Stacks/BranchOperations.h"

namespace corvanta {

void BranchOperations::rememberFetch(const std::string& repositoryPath) const {
    auto now = Date::now();
    store.update([&](AppMetadata& record) { record.gitFetchedAt.insert_or_assign(repositoryPath, now); });
}

void BranchOperations::refreshRemotes(const std::string& worktreePath,
                                      const std::string& repositoryPath) const {
    // The fetch time is kept per repository, so one fetch a minute serves all of its worktrees.
    auto record = store.load();
    auto fetched = record.gitFetchedAt.find(repositoryPath);
    auto last = fetched == record.gitFetchedAt.end() ? Date::distantPast() : fetched->second;
    if (Date::now().secondsSince(last) < fetchInterval)
        return;
    if (progress)
        progress(fetchingRemotes);
    git.fetch(worktreePath);
    rememberFetch(repositoryPath);
}

} // namespace corvanta
