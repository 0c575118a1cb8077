/*
 * Caches pull request listings, single summaries and the summary of each branch, and decides when
 * GitHub is asked again. Reads take a snapshot of the record and return cached rows unless the
 * entry is due; what is fetched passes through painted(), which shows checks as pending while a
 * mark holds, before it is stored. Each stored listing also corrects the single summaries that
 * disagree with it about being open. Branch listings are requested with an ETag, so an unchanged
 * answer only moves the fetch time.
 */
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"

namespace corvanta {

namespace {

bool isOpen(const PullRequestSummary& summary) {
    return summary.state == "OPEN";
}

// Whether a REST listing body reads as a list at all; an empty list is a real answer.
bool decodesAsList(const std::string& body, const std::vector<PullRequestSummary>& decoded) {
    // With nothing decoded, the body itself decides: `[]` is a real empty list, while an object,
    // broken JSON or an array whose entries all failed to decode gives false.
    if (!decoded.empty())
        return true;
    try {
        auto document = json::parse(body);
        return document.is_array() && document.empty();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

std::vector<PullRequestSummary>
PullRequestStore::storeListing(const std::string& repositoryPath, const ListScope& scope,
                               const std::vector<PullRequestSummary>& summaries, bool newETag,
                               const std::optional<std::string>& etag) const {
    auto key = listKey(repositoryPath, scope);
    Date fetched = now();
    // Starts as the plain rows, so there is an answer to return even if the change below does not
    // get to run.
    std::vector<PullRequestSummary> stored = summaries;
    writeDroppingErrors([&](AppMetadata& metadata) {
        stored = painted(summaries, repositoryPath, metadata, fetched);
        metadata.pullRequestListsCache[key] = CachedPullRequestList{stored, fetched};
        metadata.fetchedAt[key] = fetched;
        correctSummaries(stored, repositoryPath, metadata, fetched);
        // Without `newETag` a stored tag is left alone. With it, a missing tag erases the old one,
        // which belonged to the listing just replaced.
        if (newETag) {
            if (etag)
                metadata.etags[key] = *etag;
            else
                metadata.etags.erase(key);
        }
    });
    return stored;
}

std::optional<std::vector<PullRequestSummary>>
PullRequestStore::listingIfDue(const std::string& repositoryPath, const ListScope& scope, int limit,
                               double interval) const {
    auto key = listKey(repositoryPath, scope);
    auto current = record();
    // Empty optional means "not due", which the caller must keep apart from a fetched listing with
    // no rows.
    if (!due(*current, key, interval, minimumInterval, now()))
        return std::nullopt;

    // Only branch listings go through the conditional request below; `limit` applies to the other
    // kinds alone.
    if (scope.kind != ListScope::Kind::branch) {
        auto fetched =
            github.pullRequests(repositoryPath, scope, limit, requiredChecksReader(repositoryPath));
        return storeListing(repositoryPath, scope, fetched, false, std::nullopt);
    }

    std::optional<std::vector<PullRequestSummary>> stored;
    std::optional<std::string> etag;
    if (auto it = current->pullRequestListsCache.find(key); it != current->pullRequestListsCache.end()) {
        stored = it->second.summaries;
        // A tag without its listing would answer "unchanged" with nothing to show.
        if (auto tag = current->etags.find(key); tag != current->etags.end())
            etag = tag->second;
    }
    // Lets go of the snapshot before the network request; the rows and the tag needed later were
    // copied out above.
    current.reset();
    auto answer = github.branchPullRequests(repositoryPath, scope.branchName, etag);
    if (const auto* changed = answer.changedValue()) {
        auto decoded = GitHubClient::summariesFromRESTJSON(changed->body);
        // A body that does not decode is stored as an empty listing without a tag: under the new tag
        // every later request would answer "unchanged" and pin the branch to no pull request.
        auto tag = decodesAsList(changed->body, decoded) ? changed->etag : std::nullopt;
        return storeListing(repositoryPath, scope, decoded, true, tag);
    }
    // A tag is sent only along with stored rows, so the empty fallback is a precaution.
    auto unchanged = stored.value_or(std::vector<PullRequestSummary>{});
    Date checked = now();
    writeDroppingErrors([&](AppMetadata& metadata) {
        // The rows in the cache stay untouched and only count as checked now. The summaries are
        // still compared, since they may have changed since the listing was stored.
        metadata.fetchedAt[key] = checked;
        correctSummaries(unchanged, repositoryPath, metadata, checked);
    });
    PerformanceLog::record(true, "etag " + key);
    return unchanged;
}

std::vector<PullRequestSummary> PullRequestStore::listing(const std::string& repositoryPath,
                                                          const ListScope& scope, int limit,
                                                          double interval) const {
    if (auto fetched = listingIfDue(repositoryPath, scope, limit, interval))
        return std::move(*fetched);
    // Not due and never stored gives an empty vector here; cachedListing keeps that case apart
    // from a stored empty list.
    return cachedListing(repositoryPath, scope).value_or(std::vector<PullRequestSummary>{});
}

std::optional<std::vector<PullRequestSummary>>
PullRequestStore::cachedListing(const std::string& repositoryPath, const ListScope& scope) const {
    auto current = record();
    auto it = current->pullRequestListsCache.find(listKey(repositoryPath, scope));
    if (it == current->pullRequestListsCache.end())
        return std::nullopt;
    return it->second.summaries;
}

std::vector<PullRequestSummary>
PullRequestStore::rememberListing(const std::string& repositoryPath, const ListScope& scope,
                                  const std::vector<PullRequestSummary>& summaries) const {
    return storeListing(repositoryPath, scope, summaries, false, std::nullopt);
}

// Works on the record of a write in progress. A summary that was never stored is not created from
// a listing row, and one that agrees with its row about being open is left as it is.
void PullRequestStore::correctSummaries(const std::vector<PullRequestSummary>& listing,
                                        const std::string& repositoryPath, AppMetadata& record, Date now) {
    for (const auto& row : listing) {
        auto key = summaryKey(repositoryPath, row.number);
        auto it = record.enrichedSummaryCache.find(key);
        if (it == record.enrichedSummaryCache.end())
            continue;
        bool storedOpen = isOpen(it->second.summary);
        if (isOpen(row) && !storedOpen) {
            // The pull request was reopened. Only the fetch time goes, so summary() can fetch it
            // again while cachedSummary still has the old one to show.
            record.fetchedAt.erase(key);
        } else if (!isOpen(row) && storedOpen) {
            // The listing knows of the close or merge first: a stored OPEN with a MERGED row takes
            // over the row at once, and its time of pending checks ends.
            it->second = CachedSummary{row, now};
            record.pendingSince.erase(key);
        }
    }
}

std::optional<PullRequestSummary> PullRequestStore::summary(const std::string& repositoryPath,
                                                            std::int64_t number, double interval) const {
    auto key = summaryKey(repositoryPath, number);
    {
        // One snapshot for the decision and the answer: this read runs per sidebar row per draw.
        auto current = record();
        if (!due(*current, key, interval, inFlightFloor, now())) {
            auto it = current->enrichedSummaryCache.find(key);
            // An entry can be not due and still have no summary, so the lookup has to allow for
            // that.
            if (it == current->enrichedSummaryCache.end())
                return std::nullopt;
            return it->second.summary;
        }
    }
    auto fresh = github.pullRequestSummary(repositoryPath, number, requiredChecksReader(repositoryPath));
    // Not stored, so the entry stays due.
    if (!fresh)
        return cachedSummary(repositoryPath, number);
    Date fetched = now();
    PullRequestSummary stored = *fresh;
    writeDroppingErrors([&](AppMetadata& metadata) {
        // Painted under the write, because painting reads the pending marks and may remove a spent
        // one from the same record.
        stored = painted(*fresh, repositoryPath, metadata, fetched);
        metadata.enrichedSummaryCache[key] = CachedSummary{stored, fetched};
        metadata.fetchedAt[key] = fetched;
        // try_emplace keeps the first time: checks seen pending at 10:00 and again at 10:05 count
        // from 10:00. Any other state ends the count, and a later PENDING starts a new one.
        if (stored.checks == "PENDING")
            metadata.pendingSince.try_emplace(key, fetched);
        else
            metadata.pendingSince.erase(key);
    });
    return stored;
}

std::optional<PullRequestSummary> PullRequestStore::cachedSummary(const std::string& repositoryPath,
                                                                  std::int64_t number) const {
    auto current = record();
    auto it = current->enrichedSummaryCache.find(summaryKey(repositoryPath, number));
    if (it == current->enrichedSummaryCache.end())
        return std::nullopt;
    return it->second.summary;
}

// Stores a summary the caller already has. Neither the fetch time nor the pending time is changed,
// so this does not put off the next fetch in summary().
void PullRequestStore::rememberSummary(const std::string& repositoryPath,
                                       const PullRequestSummary& summary) const {
    auto key = summaryKey(repositoryPath, summary.number);
    Date saved = now();
    writeDroppingErrors([&](AppMetadata& metadata) {
        metadata.enrichedSummaryCache[key] =
            CachedSummary{painted(summary, repositoryPath, metadata, saved), saved};
    });
}

std::optional<PullRequestSummary> PullRequestStore::branchSummary(const std::string& repositoryPath,
                                                                  const std::string& branch) const {
    auto current = record();
    auto it = current->pullRequestCache.find(branchKey(repositoryPath, branch));
    if (it == current->pullRequestCache.end())
        return std::nullopt;
    return it->second;
}

void PullRequestStore::rememberBranchSummary(const std::optional<PullRequestSummary>& summary,
                                             const std::string& repositoryPath,
                                             const std::string& branch) const {
    auto key = branchKey(repositoryPath, branch);
    Date saved = now();
    writeDroppingErrors([&](AppMetadata& metadata) {
        // No summary means the branch has no pull request, so the old entry must go rather than
        // linger.
        if (!summary) {
            metadata.pullRequestCache.erase(key);
            return;
        }
        metadata.pullRequestCache[key] = painted(*summary, repositoryPath, metadata, saved);
        // The merge-request mark ends with the pull request.
        if (!isOpen(*summary))
            metadata.fetchedAt.erase(mergeRequestKey(repositoryPath, branch));
    });
}

// Seconds since the checks were first seen pending, or nothing when no pending time is stored.
std::optional<double> PullRequestStore::pendingFor(const std::string& repositoryPath,
                                                   std::int64_t number) const {
    auto current = record();
    auto it = current->pendingSince.find(summaryKey(repositoryPath, number));
    if (it == current->pendingSince.end())
        return std::nullopt;
    return now().secondsSince(it->second);
}

} // namespace corvanta
