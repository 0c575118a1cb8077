/*
 * Holds the common ground of the pull-request cache: the keys of its entries, the rule that
 * decides when an entry is fetched again, the path for writes, and the merge-queue reads built on
 * these. A read takes one snapshot of the state document, tests the fetch time under the entry's
 * key, asks GitHub if it is due and writes data and time together. Invalidation works through the
 * same keys by erasing fetch times, which makes the next read due.
 */
#include "CorvantaData/PullRequests/PullRequestStore.h"

#include "CorvantaData/Platform/PowerSource.h"
#include "CorvantaData/PullRequests/MetadataSnapshots.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaDomain/Repositories/RefreshCadence.h"

#include <algorithm>

namespace corvanta {

namespace {

constexpr std::string_view mergeQueueQuery =
    "query($owner: String!, $name: String!) { repository(owner: $owner, name: $name) { mergeQueue { id } } }";

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (auto part : parts)
        text += part;
    return text;
}

// Relies on the map's ascending order: keys with the same prefix are neighbours, so the walk
// starts at the first and stops at the first that differs. Continuing from the iterator that erase
// returns keeps the loop valid.
void eraseKeysStartingWith(std::map<std::string, Date>& times, const std::string& prefix) {
    for (auto it = times.lower_bound(prefix); it != times.end() && it->first.starts_with(prefix);)
        it = times.erase(it);
}

} // namespace

PullRequestStore::PullRequestStore(GitHubClient github, MetadataStore store, std::function<bool()> onBattery,
                                   Clock now)
    : github(std::move(github)),
      onBattery(onBattery ? std::move(onBattery)
                          : std::function<bool()>([] { return PowerSource::isOnBattery(); })),
      store(std::move(store)), now(now ? std::move(now) : Clock([] { return Date::now(); })) {}

// --- Keys ------------------------------------------------------------------------------------------

std::string PullRequestStore::branchKey(std::string_view repositoryPath, std::string_view branch) {
    return joined({repositoryPath, "#", branch});
}

std::string PullRequestStore::listKey(std::string_view repositoryPath, const ListScope& scope) {
    return joined({"list#", repositoryPath, "#", scope.text()});
}

std::string PullRequestStore::summaryKey(std::string_view repositoryPath, std::int64_t number) {
    return joined({"summary#", repositoryPath, "#", std::to_string(number)});
}

std::string PullRequestStore::conversationKey(std::string_view repositoryPath, std::int64_t number) {
    return joined({"conversation#", repositoryPath, "#", std::to_string(number)});
}

std::string PullRequestStore::queueKey(std::string_view repositoryPath) {
    return joined({"queue#", repositoryPath});
}

std::string PullRequestStore::queueCapabilityKey(std::string_view repositoryPath) {
    return joined({"queue-capability#", repositoryPath});
}

std::string PullRequestStore::mergeRequestKey(std::string_view repositoryPath, std::string_view branch) {
    return joined({"merge-request#", repositoryPath, "#", branch});
}

std::string PullRequestStore::copilotKey(std::string_view repositoryPath, std::int64_t number) {
    // Wraps the whole summary key, so number 7 of o/app gives copilot#summary#o/app#7.
    return "copilot#" + summaryKey(repositoryPath, number);
}

std::string PullRequestStore::pendingKey(std::string_view branchKey) {
    return joined({"pending#", branchKey});
}

std::string PullRequestStore::requiredChecksKey(std::string_view repositoryPath, std::string_view branch) {
    return joined({"required-checks#", repositoryPath, "#", branch});
}

std::string PullRequestStore::labelsKey(std::string_view repositoryPath) {
    return joined({"labels#", repositoryPath});
}

// --- Reading and writing the record ----------------------------------------------------------------

std::shared_ptr<const AppMetadata> PullRequestStore::record() const {
    return MetadataSnapshots::current(store);
}

void PullRequestStore::write(const MetadataStore::Mutation& mutation) const {
    // The destructor runs after the update has returned or thrown, so a later read does not get
    // the snapshot decoded before this write. The snapshot is dropped by file, which makes the
    // change visible to store copies that share the document.
    struct Forget {
        const std::string& file;
        ~Forget() { MetadataSnapshots::forget(file); }
    } forget{store.file};
    store.updatePersisting(mutation);
}

// Swallows whatever the write throws, so a caller that has already fetched an answer can still
// return it. The price of a lost write is that the entry may be due again on the next read.
void PullRequestStore::writeDroppingErrors(const MetadataStore::Mutation& mutation) const noexcept {
    try {
        write(mutation);
    } catch (...) {
    }
}

// --- Due rule --------------------------------------------------------------------------------------

bool PullRequestStore::due(const AppMetadata& record, const std::string& key, double interval, double floor,
                           Date now) const {
    // A key without a fetch time is due whatever the interval; the invalidate operations rely on
    // this.
    bool isDue = true;
    if (auto it = record.fetchedAt.find(key); it != record.fetchedAt.end()) {
        double elapsed = now.secondsSince(it->second);
        double threshold = std::max(interval, floor);
        // Battery power only stretches the threshold: a younger entry is fresh either way, and the
        // power supply is not read for it.
        isDue = elapsed >= threshold && elapsed >= RefreshCadence::slowed(threshold, onBattery());
    }
    PerformanceLog::record(!isDue, key);
    return isDue;
}

bool PullRequestStore::due(const std::string& key, double interval, double floor) const {
    return due(*record(), key, interval, floor, now());
}

// --- Merge queue -----------------------------------------------------------------------------------

bool PullRequestStore::hasMergeQueue(const std::string& repositoryPath, double interval) const {
    auto key = queueCapabilityKey(repositoryPath);
    auto current = record();
    // One snapshot serves both the due test and the stored value, so the two cannot come from
    // different states of the document. A fresh entry without a stored value answers no queue.
    if (!due(*current, key, interval, minimumInterval, now())) {
        auto it = current->mergeQueueCapability.find(repositoryPath);
        return it != current->mergeQueueCapability.end() && it->second;
    }
    auto answer = github.graphQL(std::string(mergeQueueQuery), repositoryPath, "24h");
    // A queue object rather than null.
    bool hasQueue = answer && answer->find("\"mergeQueue\":{") != std::string::npos;
    Date fetched = now();
    writeDroppingErrors([&](AppMetadata& metadata) {
        metadata.mergeQueueCapability[repositoryPath] = hasQueue;
        metadata.fetchedAt[key] = fetched;
    });
    return hasQueue;
}

std::map<std::string, std::set<std::int64_t>>
PullRequestStore::queuedNumbers(const std::vector<std::string>& repositoryPaths, double interval) const {
    auto current = record();
    // The whole batch is measured against one clock reading, so repositories stamped by the same
    // fetch have the same age here.
    Date checked = now();
    std::map<std::string, std::set<std::int64_t>> result;
    std::vector<std::string> duePaths;
    for (const auto& path : repositoryPaths) {
        if (due(*current, queueKey(path), interval, inFlightFloor, checked)) {
            duePaths.push_back(path);
            continue;
        }
        auto it = current->queuedCache.find(path);
        // A fresh repository without stored numbers reads as an empty queue, not as a missing one.
        result[path] = it == current->queuedCache.end()
                           ? std::set<std::int64_t>{}
                           : std::set<std::int64_t>(it->second.begin(), it->second.end());
    }
    if (duePaths.empty())
        return result;
    auto answer = github.queuedNumbers(duePaths);
    // Nothing came back (gh failed): nothing to record, and the record read stays current.
    if (answer.empty())
        return result;
    Date fetched = now();
    writeDroppingErrors([&](AppMetadata& metadata) {
        // Only repositories in the answer are stamped. A due one that the answer lacks keeps its
        // old fetch time, stays due and gets no entry in the result, so a caller can tell unknown
        // from empty.
        for (const auto& [path, numbers] : answer) {
            metadata.queuedCache[path] = std::vector<std::int64_t>(numbers.begin(), numbers.end());
            metadata.fetchedAt[queueKey(path)] = fetched;
        }
    });
    for (const auto& [path, numbers] : answer)
        result[path] = numbers;
    return result;
}

// --- Invalidation ----------------------------------------------------------------------------------

void PullRequestStore::invalidate(const std::string& repositoryPath, std::int64_t number) const {
    writeDroppingErrors([&](AppMetadata& metadata) {
        metadata.fetchedAt.erase(summaryKey(repositoryPath, number));
        metadata.fetchedAt.erase(conversationKey(repositoryPath, number));
        // Queue membership is fetched per repository, so this makes it due for the other pull
        // requests of the repository too.
        metadata.fetchedAt.erase(queueKey(repositoryPath));
    });
}

void PullRequestStore::invalidateBranch(const std::string& repositoryPath, const std::string& branch) const {
    auto key = listKey(repositoryPath, ListScope::branch(branch));
    writeDroppingErrors([&](AppMetadata& metadata) {
        metadata.fetchedAt.erase(key);
        // The stored listing supplies the numbers whose full summaries must be fetched again.
        // Erasing only its fetch time above keeps it available for this; without a stored listing
        // no summary is forgotten.
        if (auto it = metadata.pullRequestListsCache.find(key); it != metadata.pullRequestListsCache.end()) {
            for (const auto& summary : it->second.summaries)
                metadata.fetchedAt.erase(summaryKey(repositoryPath, summary.number));
        }
    });
}

void PullRequestStore::invalidateListings(const std::string& repositoryPath) const {
    // The scope text comes after the closing #, so one prefix reaches the listings of every scope,
    // while o/app leaves those of o/app-web alone.
    auto prefix = "list#" + repositoryPath + "#";
    writeDroppingErrors([&](AppMetadata& metadata) { eraseKeysStartingWith(metadata.fetchedAt, prefix); });
}

} // namespace corvanta
