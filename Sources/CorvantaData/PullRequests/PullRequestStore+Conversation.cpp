/*
 * Answers for a pull request's conversation from the cache while it is fresh, and otherwise
 * fetches body, events and threads from GitHub and stores them. Body and events share one cache
 * entry while the threads have their own, which lets a partial answer refresh the first without
 * touching the second. One helper puts the parts together again for both cached reads.
 */
#include "CorvantaData/PullRequests/PullRequestStore.h"

namespace corvanta {

namespace {

PullRequestConversation cachedConversationIn(const AppMetadata& record, const std::string& key,
                                             const std::string& threadsKey,
                                             const std::optional<std::string>& seededBody) {
    PullRequestConversation conversation;
    auto stored = record.conversationCache.find(key);
    // A body given by the caller wins over the stored one, even when it is empty. Events and
    // threads still come from the cache.
    if (seededBody)
        conversation.body = *seededBody;
    else if (stored != record.conversationCache.end())
        conversation.body = stored->second.body;
    if (stored != record.conversationCache.end())
        conversation.events = stored->second.events;
    if (auto threads = record.threadsCache.find(threadsKey); threads != record.threadsCache.end())
        conversation.threads = threads->second.threads;
    return conversation;
}

} // namespace

PullRequestConversation PullRequestStore::conversation(const std::string& repositoryPath, std::int64_t number,
                                                       const std::optional<std::string>& seededBody,
                                                       double interval) const {
    auto key = conversationKey(repositoryPath, number);
    auto threadsKey = AppMetadata::threadsKey(repositoryPath, number);
    {
        auto current = record();
        // Not due means no request at all: parts that were never stored come back empty, and
        // `graphQLFailure` is unset.
        if (!due(*current, key, interval, minimumInterval, now()))
            return cachedConversationIn(*current, key, threadsKey, seededBody);
    }
    PullRequestConversation fresh;
    // A seeded body saves the detail request; it is also what gets stored below.
    fresh.body = seededBody ? *seededBody : github.pullRequestDetail(repositoryPath, number).body;
    fresh.events = github.reviewComments(repositoryPath, number);
    auto threads = github.conversationThreads(repositoryPath, number);
    fresh.threads = std::move(threads.threads);
    fresh.graphQLFailure = std::move(threads.graphQLFailure);

    Date fetched = now();
    writeDroppingErrors([&](AppMetadata& metadata) {
        metadata.conversationCache[key] = CachedConversation{fresh.body, fresh.events, fetched};
        // Threads rebuilt after a failed thread query lack their resolution state: the last full
        // answer stays.
        if (!fresh.graphQLFailure)
            metadata.threadsCache[threadsKey] = CachedThreads{fresh.threads, fetched};
        // Set even when the thread query failed, so the next attempt waits for the interval like
        // after a full answer.
        metadata.fetchedAt[key] = fetched;
    });
    // The caller gets the rebuilt threads and the failure, while the cache may still hold the
    // older threads.
    return fresh;
}

PullRequestConversation
PullRequestStore::cachedConversation(const std::string& repositoryPath, std::int64_t number,
                                     const std::optional<std::string>& seededBody) const {
    return cachedConversationIn(*record(), conversationKey(repositoryPath, number),
                                AppMetadata::threadsKey(repositoryPath, number), seededBody);
}

} // namespace corvanta
