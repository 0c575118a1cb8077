/*
 * Shows checks as pending right after a push, before GitHub reports them. Marking stores the known
 * head and the time for each branch and repaints what is already cached; rows fetched later go
 * through painted(), which keeps painting until another head shows up or the mark grows too old.
 * Both the mark and its time are keyed by branch and are removed together. The painting helpers
 * change the record they are given, so they belong inside a metadata write.
 */
#include "CorvantaData/PullRequests/PullRequestStore.h"

namespace corvanta {

void PullRequestStore::markChecksPending(const std::string& repositoryPath,
                                         const std::vector<std::string>& branches) const {
    std::set<std::string> marked(branches.begin(), branches.end());
    Date markedAt = now();
    writeDroppingErrors([&](AppMetadata& metadata) {
        std::set<std::int64_t> numbers;
        for (const auto& branch : marked) {
            auto key = branchKey(repositoryPath, branch);
            auto stored = metadata.pullRequestCache.find(key);
            std::string head;
            if (stored != metadata.pullRequestCache.end())
                head = stored->second.headCommit.value_or("");
            metadata.pendingChecks[key] = head;
            metadata.fetchedAt[pendingKey(key)] = markedAt;
            // `stored` is still valid here, as the lines above insert into other maps.
            if (stored != metadata.pullRequestCache.end()) {
                stored->second = stored->second.awaitingChecks();
                numbers.insert(stored->second.number);
            }
        }
        // A pull request may be in a listing without being in the branch cache, so the numbers of
        // both are joined before the single summaries are painted.
        numbers.merge(paintListings(marked, repositoryPath, metadata));
        for (auto number : numbers) {
            auto it = metadata.enrichedSummaryCache.find(summaryKey(repositoryPath, number));
            if (it != metadata.enrichedSummaryCache.end())
                it->second.summary = it->second.summary.awaitingChecks();
        }
    });
}

std::set<std::int64_t> PullRequestStore::paintListings(const std::set<std::string>& branches,
                                                       const std::string& repositoryPath,
                                                       AppMetadata& record) {
    std::set<std::int64_t> numbers;
    // The closing "#" keeps a repository at /work/app from matching the listings of /work/app2.
    // The keys are sorted, so the matching ones lie side by side and the loop can stop at the
    // first other key.
    auto prefix = "list#" + repositoryPath + "#";
    for (auto it = record.pullRequestListsCache.lower_bound(prefix);
         it != record.pullRequestListsCache.end() && it->first.starts_with(prefix); ++it) {
        for (auto& summary : it->second.summaries) {
            if (summary.state != "OPEN" || !branches.contains(summary.headBranch))
                continue;
            summary = summary.awaitingChecks();
            numbers.insert(summary.number);
        }
    }
    return numbers;
}

PullRequestSummary PullRequestStore::painted(const PullRequestSummary& summary,
                                             const std::string& repositoryPath, AppMetadata& record,
                                             Date now) {
    auto key = branchKey(repositoryPath, summary.headBranch);
    auto mark = record.pendingChecks.find(key);
    if (mark == record.pendingChecks.end())
        return summary;
    auto since = record.fetchedAt.find(pendingKey(key));
    // A mark without a time counts as very old and is dropped below.
    Date markedAt = since == record.fetchedAt.end() ? Date::distantPast() : since->second;
    // With a mark made at head "abc", a summary at "def" ends it, and one still at "abc" is
    // painted. A summary without a head cannot end the mark this way, only age can.
    bool spent = summary.headCommit && *summary.headCommit != mark->second;
    // Exactly `pendingPatience` old still paints.
    bool expired = now.secondsSince(markedAt) > pendingPatience;
    if (spent || expired) {
        record.pendingChecks.erase(mark);
        record.fetchedAt.erase(pendingKey(key));
        return summary;
    }
    // The mark stays for later reads; a closed or merged pull request is returned unpainted.
    return summary.state == "OPEN" ? summary.awaitingChecks() : summary;
}

std::vector<PullRequestSummary> PullRequestStore::painted(const std::vector<PullRequestSummary>& summaries,
                                                          const std::string& repositoryPath,
                                                          AppMetadata& record, Date now) {
    std::vector<PullRequestSummary> result;
    result.reserve(summaries.size());
    // The rows share one record, so a mark removed by one row no longer paints the rows after it.
    for (const auto& summary : summaries)
        result.push_back(painted(summary, repositoryPath, record, now));
    return result;
}

} // namespace corvanta
