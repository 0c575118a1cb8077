#pragma once

// The state record with every cache at its count cap (about 3 MB written), shared by the state
// document's benchmark and its byte-for-byte writing test.

#include "CorvantaData/State/AppMetadata.h"

#include <fmt/format.h>
#include <string>
#include <vector>

namespace corvanta::benchmarks {

inline std::string prose(int seed, std::size_t length) {
    static const std::string words[] = {"the",   "check", "fails", "because", "build/",  "cache",  "is",
                                        "stale", "after", "merge", "of",      "feature", "branch", "—",
                                        "see",   "log",   "line",  "42",      "retry",   "review"};
    std::string text;
    for (int i = 0; text.size() < length; ++i)
        text += words[(seed * 7 + i * 13) % 20] + ((i % 11 == 10) ? "\n" : " ");
    return text;
}

inline PullRequestSummary summary(int number, Date at) {
    PullRequestSummary s;
    s.number = number;
    s.title = fmt::format("Make feature {} work with the new cache layer", number);
    s.url = fmt::format("https://github.com/acme/rocket/pull/{}", number);
    s.headBranch = fmt::format("feature/{}", number);
    s.baseBranch = "main";
    s.mergeable = "MERGEABLE";
    s.reviewDecision = "REVIEW_REQUIRED";
    s.checks = number % 3 == 0 ? "FAILURE" : "SUCCESS";
    if (number % 3 == 0)
        s.failingCheckLinks = {fmt::format("https://github.com/acme/rocket/actions/runs/{}/job/1", number)};
    s.author = "octocat";
    s.body = prose(number, 600);
    s.headCommit = fmt::format("{:040x}", number * 2654435761u);
    s.closedAt = at;
    s.labels = {"enhancement", "needs-review"};
    s.unresolvedComments = number % 4;
    s.headRepository = "acme/rocket";
    return s;
}

// Every cache at its count cap, saved within the last hour so the caps keep all of it.
inline AppMetadata fullRecord() {
    Date now = Date::now().wholeSeconds();
    AppMetadata m;
    const std::string repository = "/home/ann/src/rocket";
    for (int i = 0; i < 40; ++i) {
        std::vector<PullRequestSummary> summaries;
        for (int n = 0; n < 30; ++n)
            summaries.push_back(summary(1000 + i * 30 + n, now.adding(-n)));
        std::string key = fmt::format("list#{}-{}#open", repository, i);
        m.pullRequestListsCache[key] = CachedPullRequestList{summaries, now.adding(-i)};
        m.etags[key] = fmt::format("W/\"{:032x}\"", i * 977u);
        m.fetchedAt[key] = now.adding(-i);
    }
    for (int i = 0; i < 80; ++i) {
        std::vector<ReviewComment> events;
        for (int e = 0; e < 15; ++e)
            events.push_back(ReviewComment{i * 100 + e, "coderabbitai[bot]", prose(e, 400), "COMMENTED",
                                           fmt::format("PRR_{}", e), "Bot", fmt::format("{:040x}", e), now});
        m.conversationCache[fmt::format("conversation#{}#{}", repository, i)] =
            CachedConversation{prose(i, 1200), events, now.adding(-i)};
        m.enrichedSummaryCache[fmt::format("summary#{}#{}", repository, i)] =
            CachedSummary{summary(i, now), now.adding(-i)};
        std::vector<ReviewThread> threads;
        for (int t = 0; t < 8; ++t)
            threads.push_back(ReviewThread::make(
                fmt::format("PRRT_{}_{}", i, t), fmt::format("Sources/Module{}/File{}.cpp", t, i), 10 + t,
                t % 2 == 0,
                {ReviewThreadComment::make("octocat", prose(t, 300), "c1", "User"),
                 ReviewThreadComment::make("coderabbitai", prose(t + 1, 300), "c2", "Bot")}));
        m.threadsCache[AppMetadata::threadsKey(repository, i)] = CachedThreads{threads, now.adding(-i)};
        m.fetchedAt[fmt::format("summary#{}#{}", repository, i)] = now.adding(-i);
        m.pullRequestCache[fmt::format("{}#feature/{}", repository, i)] = summary(i, now);
        m.stackFacts[fmt::format("/home/ann/wt/{}", i)] = CachedStackFacts{
            fmt::format("{:064x}", i), false,
            StackFacts{BranchStack{"origin/main", {"a", "b", "c"}, "c", std::nullopt}, {}, {"c"}, {}},
            now.adding(-i)};
        m.seenAt[fmt::format("/home/ann/wt/{}", i)] = now;
        m.prompts[fmt::format("corvanta-{}", i)] = prose(i, 200);
        m.openIssuesCache[repository].push_back(
            IssueSummary{i, fmt::format("Crash {} when the cache is cold", i)});
    }
    for (int i = 0; i < 10; ++i) {
        PullRequestAutomation automation(repository, i,
                                         fmt::format("https://github.com/acme/rocket/pull/{}", i));
        automation.reviewer = AgentKind::codexCLI;
        m.pullRequestAutomation[PullRequestAutomation::key(automation.url)] = automation;
        ScheduledPrompt prompt(repository);
        prompt.name = fmt::format("Nightly {}", i);
        prompt.prompt = prose(i, 300);
        m.scheduledPrompts.push_back(prompt);
    }
    return m;
}

} // namespace corvanta::benchmarks
