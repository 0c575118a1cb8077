#pragma once

#include "CorvantaData/Automation/BotReviewRequest.h"
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/PullRequests/PullRequestConversation.h"
#include "CorvantaData/State/AppMetadata.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// The application's one cache of GitHub pull-request data. It holds none of its own: every listing,
// summary, conversation, capability answer, mark and fetch time lives in the state document, so all
// windows, views and the automation see the same data and it survives a relaunch. A read answers from
// the document and goes to GitHub only when the entry is due; the fetch runs outside any lock and its
// result is written in one metadata update.
//
// A plain value: copies that share a state document are interchangeable. Every operation blocks and
// may be called from any thread. Failed writes of the document are dropped unless an operation says
// otherwise; the operation still answers what it computed.
struct PullRequestStore {
    using ListScope = GitHubClient::ListScope;
    using Clock = std::function<Date()>;

    // Floor of listings, conversations, the merge-queue capability and the repository settings; what
    // callers pass while the user looks at the data.
    static constexpr double minimumInterval = 60;
    // Floor of full summaries and merge-queue membership; what callers pass while a merge is under way.
    static constexpr double inFlightFloor = 30;
    // What background refreshes pass.
    static constexpr double backgroundInterval = 300;
    // For slowly changing repository facts: merge queue, labels, required checks.
    static constexpr double capabilityInterval = 86400;
    // How long a pending-checks mark may stand after a push.
    static constexpr double pendingPatience = 900;

    // The default battery probe reads the machine's power supply; the default clock is the system's.
    PullRequestStore(GitHubClient github, MetadataStore store, std::function<bool()> onBattery = {},
                     Clock now = {});

    GitHubClient github;
    std::function<bool()> onBattery;
    MetadataStore store;
    Clock now;

    // --- Keys -------------------------------------------------------------------------------------

    static std::string branchKey(std::string_view repositoryPath, std::string_view branch);
    static std::string listKey(std::string_view repositoryPath, const ListScope& scope);
    static std::string summaryKey(std::string_view repositoryPath, std::int64_t number);
    static std::string conversationKey(std::string_view repositoryPath, std::int64_t number);
    static std::string queueKey(std::string_view repositoryPath);
    static std::string queueCapabilityKey(std::string_view repositoryPath);
    static std::string mergeRequestKey(std::string_view repositoryPath, std::string_view branch);
    static std::string copilotKey(std::string_view repositoryPath, std::int64_t number);
    // "pending#" and a branch key.
    static std::string pendingKey(std::string_view branchKey);
    static std::string requiredChecksKey(std::string_view repositoryPath, std::string_view branch);
    static std::string labelsKey(std::string_view repositoryPath);

    // --- Due rule, merge queue and invalidation -----------------------------------------------------

    // Whether the entry's fetch time is missing or at least max(interval, floor) old, five times that
    // on battery. Logged as a cache hit or miss under the key.
    bool due(const std::string& key, double interval, double floor) const;

    // A failed query is remembered as no merge queue until the entry is due again.
    bool hasMergeQueue(const std::string& repositoryPath, double interval) const;
    // The pull requests in each repository's merge queue; the due ones asked in one request. A due
    // repository the answer lacks is missing.
    std::map<std::string, std::set<std::int64_t>>
    queuedNumbers(const std::vector<std::string>& repositoryPaths, double interval) const;

    // These forget fetch times only: the data stays readable, the next read fetches.
    void invalidate(const std::string& repositoryPath, std::int64_t number) const;
    void invalidateBranch(const std::string& repositoryPath, const std::string& branch) const;
    void invalidateListings(const std::string& repositoryPath) const;

    // --- Listings and summaries ---------------------------------------------------------------------

    // The fetched listing when due, else the stored one, else none. Fetch errors reach the caller even
    // when a listing is stored.
    std::vector<PullRequestSummary> listing(const std::string& repositoryPath, const ListScope& scope,
                                            int limit, double interval) const;
    // The fetched listing, painted as stored; none when not due.
    std::optional<std::vector<PullRequestSummary>>
    listingIfDue(const std::string& repositoryPath, const ListScope& scope, int limit, double interval) const;
    std::optional<std::vector<PullRequestSummary>> cachedListing(const std::string& repositoryPath,
                                                                 const ListScope& scope) const;
    // Stores a listing fetched elsewhere as fresh; answers it as stored.
    std::vector<PullRequestSummary> rememberListing(const std::string& repositoryPath, const ListScope& scope,
                                                    const std::vector<PullRequestSummary>& summaries) const;

    std::optional<PullRequestSummary> summary(const std::string& repositoryPath, std::int64_t number,
                                              double interval) const;
    std::optional<PullRequestSummary> cachedSummary(const std::string& repositoryPath,
                                                    std::int64_t number) const;
    void rememberSummary(const std::string& repositoryPath, const PullRequestSummary& summary) const;
    std::optional<PullRequestSummary> branchSummary(const std::string& repositoryPath,
                                                    const std::string& branch) const;
    // None removes the entry; a summary that is no longer open ends the branch's merge-request mark.
    void rememberBranchSummary(const std::optional<PullRequestSummary>& summary,
                               const std::string& repositoryPath, const std::string& branch) const;
    // Seconds since the stored full summary first showed pending checks.
    std::optional<double> pendingFor(const std::string& repositoryPath, std::int64_t number) const;

    // A fresh listing corrects the open or closed state of the stored full summaries.
    static void correctSummaries(const std::vector<PullRequestSummary>& listing,
                                 const std::string& repositoryPath, AppMetadata& record, Date now);

    // --- Conversations ------------------------------------------------------------------------------

    // A seeded body (also an empty one) is used as the description, which is then not read.
    PullRequestConversation conversation(const std::string& repositoryPath, std::int64_t number,
                                         const std::optional<std::string>& seededBody, double interval) const;
    PullRequestConversation cachedConversation(const std::string& repositoryPath, std::int64_t number,
                                               const std::optional<std::string>& seededBody) const;

    // --- Bot-review claims and merge requests --------------------------------------------------------

    // Claims a review of the pull request's head by the bot. Throws SessionServiceError when the head is
    // not known yet or a review is already requested for it, or the write's error.
    void claimBotReview(ReviewBot bot, const std::string& repositoryPath,
                        const PullRequestSummary& summary) const;
    std::optional<BotReviewRequest> botReviewRequest(ReviewBot bot, const std::string& repositoryPath,
                                                     const PullRequestSummary& summary) const;
    void markMergeRequested(const std::string& repositoryPath,
                            const std::vector<std::string>& branches) const;
    // Fewer than 3600 seconds since the branch's merge was requested.
    bool mergeRequestedRecently(const std::string& repositoryPath, const std::string& branch) const;

    // --- Pending checks -------------------------------------------------------------------------------

    // After a push: the branches' pull requests show checks "PENDING" until GitHub reports a new head or
    // the mark is older than `pendingPatience`.
    void markChecksPending(const std::string& repositoryPath, const std::vector<std::string>& branches) const;
    // The summary as the branch's pending mark paints it; a spent or expired mark is dropped.
    static PullRequestSummary painted(const PullRequestSummary& summary, const std::string& repositoryPath,
                                      AppMetadata& record, Date now);
    static std::vector<PullRequestSummary> painted(const std::vector<PullRequestSummary>& summaries,
                                                   const std::string& repositoryPath, AppMetadata& record,
                                                   Date now);
    // Paints the open pull requests of the branches in every stored listing of the repository; answers
    // their numbers.
    static std::set<std::int64_t> paintListings(const std::set<std::string>& branches,
                                                const std::string& repositoryPath, AppMetadata& record);

    // --- Repository settings ----------------------------------------------------------------------------

    // None when they were never read.
    std::optional<std::set<std::string>> requiredChecks(const std::string& repositoryPath,
                                                        const std::string& branch, double interval) const;
    // Reads a base branch's required checks as `requiredChecks` with `capabilityInterval`; holds its own
    // copy of the store, so it may outlive this value and run on any thread.
    GitHubClient::RequiredChecks requiredChecksReader(const std::string& repositoryPath) const;
    std::vector<std::string> labels(const std::string& repositoryPath, double interval) const;
    // Whether plain pushes to the default branch go through; asked of GitHub until one answer is had.
    bool acceptsDefaultPushes(const std::string& repositoryPath, const std::string& branch) const;
    void forgetRepositorySettings(const std::string& repositoryPath) const;

    // --- Automation records and resolve-on-push marks
    // -------------------------------------------------------

    // Runs under the metadata store's lock: the change must not use any store or run a process.
    using AutomationChange = std::function<void(PullRequestAutomation&)>;

    // Applies the change to the pull request's automation record, made from the repository's feedback
    // defaults when missing. Throws the write's error.
    void updateAutomation(const std::string& repositoryPath, const PullRequestSummary& summary,
                          const AutomationChange& change) const;
    // Unmarks a marked thread without asking GitHub; marks an open one against the current head and its
    // last comment. Throws SessionServiceError when the pull request changed under the mark, or gh's
    // and the write's errors.
    void toggleResolveOnPush(const std::string& repositoryPath, std::int64_t number,
                             const std::string& threadID) const;
    // Without a number, for any pull request of the repository.
    bool pendingResolution(const std::string& repositoryPath, const std::string& threadID,
                           std::optional<std::int64_t> number) const;

private:
    std::shared_ptr<const AppMetadata> record() const;
    // One metadata update; the shared decoded copy is dropped afterwards, also when the write failed.
    void write(const MetadataStore::Mutation& mutation) const;
    void writeDroppingErrors(const MetadataStore::Mutation& mutation) const noexcept;
    bool due(const AppMetadata& record, const std::string& key, double interval, double floor,
             Date now) const;
    std::vector<PullRequestSummary> storeListing(const std::string& repositoryPath, const ListScope& scope,
                                                 const std::vector<PullRequestSummary>& summaries,
                                                 bool newETag, const std::optional<std::string>& etag) const;
};

} // namespace corvanta
