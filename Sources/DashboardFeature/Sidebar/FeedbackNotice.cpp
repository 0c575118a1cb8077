/*
 * Turns an automation record into at most one notice by checks in a fixed order: a finished
 * status, then a failed result, then the pending text of a loop that still runs.
 */
#include "DashboardFeature/Sidebar/FeedbackNotice.h"

#include <array>

namespace corvanta {

namespace {

// What a running loop shows while it waits for the user.
constexpr std::array<std::string_view, 2> userStepPrefixes{"Push the current fixes", "Check out "};
constexpr std::array<std::string_view, 3> userWaits{
    "Waiting for a clean worktree before accepting the fix",
    "Waiting for an agent session on this branch to apply fixes",
    "Waiting: the original agent session is no longer running",
};

} // namespace

std::optional<FeedbackNotice> feedbackNotice(const PullRequestAutomation& record) {
    if (record.loopStatus() == "Finished")
        return FeedbackNotice::finished;
    if (record.loopResult == FeedbackLoopResult::failed)
        return FeedbackNotice::needsAttention;
    // Pending text counts only while the loop runs, so text left on a stopped one gives no notice.
    if (!record.isLoopRunning())
        return std::nullopt;
    std::string_view pending = record.pending;
    // A prefix is enough here: "Check out main" matches, "check out main" does not.
    for (auto prefix : userStepPrefixes)
        if (pending.starts_with(prefix))
            return FeedbackNotice::needsAttention;
    for (auto wait : userWaits)
        if (pending == wait)
            return FeedbackNotice::needsAttention;
    return std::nullopt;
}

std::string_view noticeTitle(FeedbackNotice notice) {
    return notice == FeedbackNotice::finished ? "Autofix finished" : "Autofix needs attention";
}

} // namespace corvanta
