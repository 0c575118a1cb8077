/*
 * Builds fixed, fully populated state records so that tests can write them, read them back and
 * compare. The small builders each make one record from literals, and filledMetadata calls them to
 * fill the larger record. Each call returns a new value and nothing is shared, so a test may
 * change its copy freely. Times come either from stamp or from an offset to the base passed to
 * filledMetadata. The same few repository, worktree and session names recur as keys, so entries in
 * different maps refer to one another.
 */
#pragma once

// Records with every member filled, for round trips and store tests.

#include "CorvantaData/State/AppMetadata.h"
#include "CorvantaDomain/Kit/Date.h"

#include <string>

namespace corvanta::testing {

// Only the second varies: stamp(7) is 05:06:07 UTC on 4 March 2025. Dates made here are whole
// seconds, and sort by their argument.
inline Date stamp(int second) {
    return Date::fromUtc(2025, 3, 4, 5, 6, second);
}

inline CachedWorktree sampleWorktree() {
    CachedWorktree worktree;
    worktree.branch = "feature/x";
    worktree.path = "/home/ann/wt/x";
    worktree.isHostDirectory = false;
    worktree.isDirty = true;
    worktree.aheadOfUpstream = 1;
    worktree.aheadOfDefault = 2;
    // The one negative count here, so a round trip that lost the sign would not compare equal.
    worktree.behindDefault = -3;
    worktree.behindUpstream = 4;
    // This is stamp(7) as seconds since 1970, written out as a constant. The base given to
    // filledMetadata therefore does not move it.
    worktree.lastActivityAt = 1'741'064'767;
    worktree.hasSession = true;
    worktree.stackBase = "main";
    worktree.stackBranches = {"feature/w", "feature/x"};
    // Names the last entry of stackBranches, which is also this worktree's own branch; keep the
    // three in step when changing one.
    worktree.stackCheckedOut = "feature/x";
    return worktree;
}

inline ReviewThread sampleThread() {
    return ReviewThread::make("PRRT_1", "Sources/a.cpp", 12, false,
                              {ReviewThreadComment::make("octocat", "Why?", "c1", "User")}, "RES_1");
}

// The closing time is a parameter so that filledMetadata can tie it to its base; a caller that
// passes nothing gets 05:06:13.
inline PullRequestSummary sampleSummary(Date closedAt = stamp(13)) {
    PullRequestSummary summary;
    summary.number = 5;
    summary.title = "Make it fly";
    summary.url = "https://github.com/acme/rocket/pull/5";
    summary.headBranch = "feature/x";
    summary.baseBranch = "main";
    summary.checks = "FAILURE";
    summary.failingCheckLinks = {"https://github.com/acme/rocket/actions/runs/1"};
    summary.state = "MERGED";
    summary.author = "octocat";
    summary.closedAt = closedAt;
    summary.labels = {"bug"};
    summary.unresolvedComments = 2;
    return summary;
}

// A record the activity step leaves alone: its loop is not running and it has nothing to report.
inline PullRequestAutomation sampleAutomation() {
    PullRequestAutomation automation("/r", 5, "https://github.com/acme/rocket/pull/5");
    automation.roundLimit = 3;
    automation.reviewer = AgentKind::codexCLI;
    automation.preferredReviewBot = ReviewBot::codeRabbit;
    automation.autofixCI = true;
    automation.handledEvents = {"review:1"};
    automation.localRounds = LocalAutofixRounds{2, 0, false, std::nullopt, std::nullopt};
    return automation;
}

inline ReviewComment sampleComment(Date date = stamp(7)) {
    // The values are matched by position, so a change in the order of the record's members has to
    // be followed here.
    return ReviewComment{7, "octocat", "Looks good", "APPROVED", "PRR_1", "User", "abc123", date};
}

// Every member holds at least one entry, dated from `base` on; with a whole-second base the record
// survives a write (and the cache caps, given a recent base).
inline AppMetadata filledMetadata(Date base = stamp(0)) {
    // Turns a small number into a date that many seconds after the base: with the default base,
    // at(20) is 05:06:20. Most entries use a different offset, so dates swapped between two
    // members show up in a comparison.
    auto at = [base](int second) { return base.adding(second); };
    AppMetadata m;
    LocalReview review(AgentKind::codexCLI, "snapshot", "revision", {sampleThread()});
    review.runID = "5B0E7C38-3F55-4B0C-9E0D-2B8E1C0A9F11";
    review.commentary = "Mostly fine";
    review.repositoryPath = "/r";
    m.localReviews = {{"/wt/x", review}};
    // The key is computed from the record's own URL, not typed in, so it follows any change to the
    // URL in sampleAutomation. Calling the builder twice is harmless because it returns equal
    // records.
    m.pullRequestAutomation = {{PullRequestAutomation::key(sampleAutomation().url), sampleAutomation()}};
    m.repositoryFeedbackDefaults = {
        {"/r", RepositoryFeedbackDefaults{AgentKind::codexCLI, ReviewBot::codeRabbit}}};
    ScheduledPrompt prompt("/r");
    prompt.id = "0C9A6E52-7D4B-4E55-8C1F-3A2B1D0E9F88";
    prompt.schedule.timeZoneIdentifier = "Europe/Berlin";
    prompt.name = "Nightly";
    prompt.prompt = "Update the dependencies";
    prompt.nextRun = at(20);
    m.scheduledPrompts = {prompt};
    m.hostDirectories = {{"/r", {"/h/a", "/h/b"}}};
    // The key "list#/r#open" comes back in etags and pullRequestListsCache, so the time, the tag
    // and the cached list belong to one request.
    m.fetchedAt = {{"list#/r#open", at(1)}};
    m.queuedCache = {{"/r", {3, 5}}};
    m.mergeQueueCapability = {{"/r", true}};
    // A stored false, unlike the true above, checks that a negative answer is kept and not
    // confused with a missing entry.
    m.directPushCapability = {{"/r", false}};
    m.discoveredModels = {{"claude", {"opus", "sonnet"}}};
    m.discoveredModelsVersion = {{"claude", "2.1.0"}};
    m.etags = {{"list#/r#open", "W/\"abc\""}};
    m.pendingChecks = {{"/r#feature/x", "abc123"}};
    m.pendingSince = {{"summary#/r#5", at(2)}};
    m.terminalSchemes = {{"/wt/x", "dark"}};
    m.gitFetchedAt = {{"/r", at(3)}};
    m.requiredChecksCache = {{"required-checks#/r#main", {"build", "test"}}};
    m.labelsCache = {{"/r", {"bug", "enhancement"}}};
    m.stackFacts = {
        {"/wt/x",
         CachedStackFacts{
             "refs#main#remote-base", true,
             StackFacts{BranchStack{"main", {"a", "b"}, "b", std::nullopt}, {"b"}, {"a"}, {"a", "b"}},
             at(10)}}};
    m.stackExclusions = {{"/wt/x", {"a", "b"}}};
    m.lastSeen = {{"corvanta-x", at(4)}};
    m.seenAt = {{"/wt/x", at(5)}};
    m.conversationBackupAt = {{"/wt/x", at(6)}};
    m.unreadMarks = {"/wt/y", "/wt/x"};
    m.pullRequestCache = {{"/r#feature/x", sampleSummary(at(13))}};
    m.organisations = {"acme", "umbrella"};
    m.ownerRepositories = {{"acme", {"rocket", "anvil"}}};
    m.openIssuesCache = {{"/r", {IssueSummary{12, "Crash on start"}, IssueSummary{14, "Typo"}}}};
    // The two summaries differ only in their closing times, one second apart, so a list that lost
    // or swapped an entry would compare unequal.
    m.openPullRequestsCache = {{"/r", {sampleSummary(at(13)), sampleSummary(at(14))}}};
    m.prompts = {{"corvanta-x", "Fix the build"}};
    m.arguments = {{"corvanta-x", "--verbose"}};
    m.agentVersions = {{"corvanta-x", "2.1.0"}};
    // The value is the session name that keys lastSeen, prompts, arguments, agentVersions and
    // resumeIDs, which links the worktree to those entries.
    m.sessionsByWorktree = {{"/wt/x", "corvanta-x"}};
    m.resumeIDs = {{"corvanta-x", "0f1e"}};
    m.cachedSidebar = {CachedRepository{"rocket", "acme/rocket", "main", "/r", {sampleWorktree()}}};
    m.pullRequestListsCache = {{"list#/r#open", CachedPullRequestList{{sampleSummary(at(13))}, at(11)}}};
    m.conversationCache = {{"conversation#/r#5", CachedConversation{"Body", {sampleComment(at(7))}, at(8)}}};
    m.enrichedSummaryCache = {{"summary#/r#5", CachedSummary{sampleSummary(at(13)), at(12)}}};
    // Uses the production key function, so the entry sits where a lookup for number 5 of "/r"
    // would search.
    m.threadsCache = {{AppMetadata::threadsKey("/r", 5), CachedThreads{{sampleThread()}, at(9)}}};
    m.pullRequestDrafts = {
        {"/r#feature/x", PullRequestFormDraft{"Title", "Body", "Template", {"bug"}, true}}};
    m.intentionallyClosed = {"/wt/z"};
    return m;
}

} // namespace corvanta::testing
