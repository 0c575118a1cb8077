/*
 * Answers repository settings from the state document and goes to GitHub when the stored answer is
 * due or, for push acceptance, absent. The two timed reads take the stored value first, fall back
 * on it when the fetch fails, and otherwise write value and fetch time in one update. Push
 * acceptance carries no fetch time, so it stands until the forget operation erases it.
 */
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"

namespace corvanta {

std::optional<std::set<std::string>> PullRequestStore::requiredChecks(const std::string& repositoryPath,
                                                                      const std::string& branch,
                                                                      double interval) const {
    auto key = requiredChecksKey(repositoryPath, branch);
    std::optional<std::set<std::string>> stored;
    {
        auto current = record();
        if (auto it = current->requiredChecksCache.find(key); it != current->requiredChecksCache.end())
            stored = std::set<std::string>(it->second.begin(), it->second.end());
        // Returns what was found even if that is nothing: a fresh fetch time without a cache entry
        // answers none and does not ask GitHub.
        if (!due(*current, key, interval, minimumInterval, now()))
            return stored;
    }
    auto rules = github.branchRules(repositoryPath, branch);
    // A failed fetch writes nothing, so the old fetch time stands and the next call tries again,
    // while this one answers the older checks or none.
    if (!rules)
        return stored;
    Date fetched = now();
    writeDroppingErrors([&](AppMetadata& metadata) {
        // A set iterates in ascending order.
        metadata.requiredChecksCache[key] =
            std::vector<std::string>(rules->requiredChecks.begin(), rules->requiredChecks.end());
        metadata.fetchedAt[key] = fetched;
    });
    return rules->requiredChecks;
}

GitHubClient::RequiredChecks PullRequestStore::requiredChecksReader(const std::string& repositoryPath) const {
    return [store = *this, repositoryPath](const std::string& branch) {
        return store.requiredChecks(repositoryPath, branch, capabilityInterval);
    };
}

std::vector<std::string> PullRequestStore::labels(const std::string& repositoryPath, double interval) const {
    auto key = labelsKey(repositoryPath);
    std::vector<std::string> stored;
    {
        auto current = record();
        if (auto it = current->labelsCache.find(repositoryPath); it != current->labelsCache.end())
            stored = it->second;
        if (!due(*current, key, interval, minimumInterval, now()))
            return stored;
    }
    auto fresh = github.labels(repositoryPath);
    if (!fresh)
        return stored;
    Date fetched = now();
    writeDroppingErrors([&](AppMetadata& metadata) {
        metadata.labelsCache[repositoryPath] = *fresh;
        metadata.fetchedAt[key] = fetched;
    });
    return *fresh;
}

bool PullRequestStore::acceptsDefaultPushes(const std::string& repositoryPath,
                                            const std::string& branch) const {
    auto label = "push-capability#" + repositoryPath;
    {
        auto current = record();
        // Looked up by repository alone, so the first branch that gets an answer also decides
        // later calls that name another branch.
        if (auto it = current->directPushCapability.find(repositoryPath);
            it != current->directPushCapability.end()) {
            PerformanceLog::record(true, label);
            return it->second;
        }
    }
    PerformanceLog::record(false, label);
    auto rules = github.branchRules(repositoryPath, branch);
    // Nothing stored: the next call asks again.
    if (!rules)
        return false;
    bool accepts = rules->takesPushes();
    writeDroppingErrors(
        [&](AppMetadata& metadata) { metadata.directPushCapability[repositoryPath] = accepts; });
    return accepts;
}

void PullRequestStore::forgetRepositorySettings(const std::string& repositoryPath) const {
    // The closing # limits the prefix to this repository: for o/app it matches
    // required-checks#o/app#main but not required-checks#o/app-web#main.
    auto prefix = "required-checks#" + repositoryPath + "#";
    auto labels = labelsKey(repositoryPath);
    writeDroppingErrors([&](AppMetadata& metadata) {
        // The push answer itself must go because no fetch time governs it; labels and checks keep
        // their data as a fallback should the next fetch fail.
        metadata.directPushCapability.erase(repositoryPath);
        metadata.fetchedAt.erase(labels);
        for (auto it = metadata.fetchedAt.lower_bound(prefix);
             it != metadata.fetchedAt.end() && it->first.starts_with(prefix);)
            it = metadata.fetchedAt.erase(it);
    });
}

} // namespace corvanta
