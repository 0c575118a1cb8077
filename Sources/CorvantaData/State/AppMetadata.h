#pragma once

// The whole persisted state of the workbench: 41 keyed collections kept as one JSON object in the
// state document. Only the metadata store reads and writes the document; everybody else changes the
// record inside the store's update.

#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaData/Automation/RepositoryFeedbackDefaults.h"
#include "CorvantaData/State/CachedConversation.h"
#include "CorvantaData/State/CachedPullRequestList.h"
#include "CorvantaData/State/CachedRepository.h"
#include "CorvantaData/State/CachedStackFacts.h"
#include "CorvantaData/State/CachedSummary.h"
#include "CorvantaData/State/CachedThreads.h"
#include "CorvantaData/State/PullRequestFormDraft.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Reviews/IssueSummary.h"
#include "CorvantaDomain/Reviews/LocalReview.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Schedules/ScheduledPrompt.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

struct AppMetadata {
    template <class T> using Map = std::map<std::string, T>;
    using Texts = std::vector<std::string>;

    Map<LocalReview> localReviews;                              // worktree path
    Map<PullRequestAutomation> pullRequestAutomation;           // PullRequestAutomation::key
    Map<RepositoryFeedbackDefaults> repositoryFeedbackDefaults; // repository path
    std::vector<ScheduledPrompt> scheduledPrompts;
    Map<Texts> hostDirectories;                 // repository path -> host directories, sorted
    Map<Date> fetchedAt;                        // pull-request store key -> last fetch or mark
    Map<std::vector<std::int64_t>> queuedCache; // repository path -> numbers in the merge queue
    Map<bool> mergeQueueCapability;             // repository path
    Map<bool> directPushCapability;             // repository path
    Map<Texts> discoveredModels;                // "claude" / "codex"
    Map<std::string> discoveredModelsVersion;
    Map<std::string> etags;                   // listing key
    Map<std::string> pendingChecks;           // branch key -> head commit when marked pending
    Map<Date> pendingSince;                   // summary key
    Map<std::string> terminalSchemes;         // worktree path -> "dark" / "light"
    Map<Date> gitFetchedAt;                   // repository path
    Map<Texts> requiredChecksCache;           // required-checks key
    Map<Texts> labelsCache;                   // repository path
    Map<CachedStackFacts> stackFacts;         // worktree path
    Map<Texts> stackExclusions;               // worktree path -> excluded branches, sorted, unique
    Map<Date> lastSeen;                       // session name; read only
    Map<Date> seenAt;                         // worktree path
    Map<Date> conversationBackupAt;           // worktree path
    Texts unreadMarks;                        // worktree paths, in the order marked
    Map<PullRequestSummary> pullRequestCache; // branch key
    Texts organisations;
    Map<Texts> ownerRepositories;                               // owner
    Map<std::vector<IssueSummary>> openIssuesCache;             // repository path
    Map<std::vector<PullRequestSummary>> openPullRequestsCache; // repository path; read only
    Map<std::string> prompts;                                   // session name
    Map<std::string> arguments;                                 // session name
    Map<std::string> agentVersions;                             // session name
    Map<std::string> sessionsByWorktree;                        // worktree path -> session name
    Map<std::string> resumeIDs;                                 // session name
    std::vector<CachedRepository> cachedSidebar;
    Map<CachedPullRequestList> pullRequestListsCache; // listing key
    Map<CachedConversation> conversationCache;        // conversation key
    Map<CachedSummary> enrichedSummaryCache;          // summary key
    Map<CachedThreads> threadsCache;                  // threadsKey
    Map<PullRequestFormDraft> pullRequestDrafts;      // path#branch, or path#branch#number
    Texts intentionallyClosed;                        // worktree paths, each once

    // Loop records of the document that no longer read (written by a later version, say), by key, as
    // they stood: written back among `pullRequestAutomation` unchanged, so that no loop's settings are
    // lost. A record that `pullRequestAutomation` holds under the same key replaces one here.
    Map<Json> unreadAutomation;

    // Trims the pull-request caches, fetch stamps, entity tags and stack facts by count and age.
    void enforceCacheCaps();
    void enforceCacheCaps(Date now);

    // The repository path, "#" and the number in decimal.
    static std::string threadsKey(std::string_view repositoryPath, std::int64_t number);

    bool operator==(const AppMetadata&) const = default;
};

// All 41 members, always, empty ones as {} or [].
Json toJson(const AppMetadata& metadata);
// Throws JsonError when the value is not an object or any member other than
// `pullRequestAutomation` holds something its type cannot read; a bad automation entry is kept
// aside in `unreadAutomation`.
AppMetadata appMetadataFromJson(const Json& value);

} // namespace corvanta
