/*
 * Checks how feedbackNotice sorts a pull request's automation record into finished, needsAttention
 * or no notice at all. Each table entry gives the facts of one record and the notice expected from
 * them, and a single loop builds the record and compares. Entries that mix facts show which rule
 * wins: a failed result needs attention whether or not the loop runs, whereas finished is reported
 * only after the loop has ended.
 */
#include "DashboardFeature/Sidebar/FeedbackNotice.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(FeedbackNotice, ClassificationAsATable) {
    using enum FeedbackNotice;
    struct Case {
        bool running;
        std::optional<FeedbackLoopResult> result;
        std::int64_t rounds;
        std::string pending;
        std::optional<FeedbackNotice> notice;
    };
    // These three texts must match as a whole, so a dot or space added at the end gives no notice.
    // "Push the current fixes" is looser and also matches with " to origin/topic" after it. Case
    // and leading spaces count: "check out topic in its worktree" is not recognised.
    const std::string cleanWait = "Waiting for a clean worktree before accepting the fix";
    const std::string agentWait = "Waiting for an agent session on this branch to apply fixes";
    const std::string goneWait = "Waiting: the original agent session is no longer running";
    std::vector<Case> cases{
        // Ended loops: by how they ended.
        {false, FeedbackLoopResult::finished, 0, "", finished},
        {false, FeedbackLoopResult::stopped, 2, "", std::nullopt},
        {false, FeedbackLoopResult::failed, 0, "", needsAttention},
        {false, std::nullopt, 1, "", finished}, // rounds ran and nothing more is due
        {false, std::nullopt, 0, "", std::nullopt},
        // A waiting text counts only while the loop runs.
        {false, std::nullopt, 0, "Push the current fixes to origin", std::nullopt},
        {false, std::nullopt, 1, "Push the current fixes to origin", finished},
        // Running loops: a failure first, then the texts that wait for the user.
        {true, FeedbackLoopResult::failed, 0, "", needsAttention},
        {true, FeedbackLoopResult::finished, 3, "", std::nullopt},
        {true, std::nullopt, 0, "Push the current fixes", needsAttention},
        {true, std::nullopt, 0, "Push the current fixes to origin/topic", needsAttention},
        {true, std::nullopt, 0, "Check out topic in its worktree", needsAttention},
        {true, std::nullopt, 0, "check out topic in its worktree", std::nullopt},
        {true, std::nullopt, 0, "Check out", std::nullopt},
        {true, std::nullopt, 0, " Push the current fixes", std::nullopt},
        {true, std::nullopt, 0, cleanWait, needsAttention},
        {true, std::nullopt, 0, agentWait, needsAttention},
        {true, std::nullopt, 0, goneWait, needsAttention},
        {true, std::nullopt, 0, cleanWait + ".", std::nullopt},
        {true, std::nullopt, 0, agentWait + ".", std::nullopt},
        {true, std::nullopt, 0, goneWait + " ", std::nullopt},
        {true, std::nullopt, 0, "Waiting for the next feedback refresh", std::nullopt},
        {true, std::nullopt, 0, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("running " + std::to_string(c.running) + ", pending \"" + c.pending + "\"");
        PullRequestAutomation record("/repos/alpha", 7, "https://github.com/acme/alpha/pull/7");
        record.isAutomatic = c.running;
        record.loopResult = c.result;
        record.roundsStarted = c.rounds;
        record.pending = c.pending;
        // Confirms that the record really is in the state its entry names before the notice is
        // judged. A change in what counts as running then fails here and not as a puzzling wrong
        // notice.
        ASSERT_EQ(record.isLoopRunning(), c.running);
        EXPECT_EQ(feedbackNotice(record), c.notice);
    }
}

} // namespace
} // namespace corvanta
