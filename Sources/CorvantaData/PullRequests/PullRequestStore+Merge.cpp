/*
 * Remembers for a limited time that a merge was requested for a branch. The mark is a time among
 * the fetch times, under a key of its own.
 */
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDomain/Repositories/RefreshCadence.h"

namespace corvanta {

void PullRequestStore::markMergeRequested(const std::string& repositoryPath,
                                          const std::vector<std::string>& branches) const {
    Date requested = now();
    writeDroppingErrors([&](AppMetadata& metadata) {
        for (const auto& branch : branches) {
            metadata.fetchedAt[mergeRequestKey(repositoryPath, branch)] = requested;
            // Without their fetch times, the branch listing and the queue do not count as recently
            // read, so the effect of the merge can show up soon.
            metadata.fetchedAt.erase(listKey(repositoryPath, ListScope::branch(branch)));
        }
        metadata.fetchedAt.erase(queueKey(repositoryPath));
    });
}

bool PullRequestStore::mergeRequestedRecently(const std::string& repositoryPath,
                                              const std::string& branch) const {
    auto current = record();
    auto it = current->fetchedAt.find(mergeRequestKey(repositoryPath, branch));
    if (it == current->fetchedAt.end())
        return false;
    // Strictly less: a mark exactly as old as the patience no longer counts.
    return now().secondsSince(it->second) < RefreshCadence::mergeRequestPatience;
}

} // namespace corvanta
