/*
 * Assembles the values that start a feedback loop and run its local review, each with its own
 * FeedbackState from feedbackRecords() and callbacks that hold service copies.
 */
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDomain/Kit/Uuid.h"

namespace corvanta {

FeedbackStart SessionService::feedbackStart() const {
    return FeedbackStart{
        feedbackRecords(),
        git,
        defaults,
        [service = *this](const PullRequestAutomation& record) -> std::optional<PullRequestSummary> {
            // A record with a local worktree path is summarised locally, so the pull request store
            // is not asked for it.
            if (record.localWorktreePath)
                return service.localAutofixSummary(record);
            return PullRequestStore(service.github, service.store)
                .summary(record.repositoryPath, record.number, 60);
        },
    };
}

LocalFeedback SessionService::localFeedback() const {
    return LocalFeedback{
        feedbackRecords(),
        feedbackCollector,
        git,
        localReviews(),
        [service = *this](const Worktree& worktree) { return service.reviewBase(worktree); },
        [] { return makeUuid(); },
    };
}

} // namespace corvanta
