#include "CorvantaData/Sessions/SessionService.h"

namespace corvanta {

FeedbackStart SessionService::feedbackStart() const {
    return FeedbackStart{
        feedbackRecords(),
        git,
        defaults,
        [service = *this](const PullRequestAutomation& record) -> std::optional<PullRequestSummary> {
            if (record.localWorktreePath)
                return service.localAutofixSummary(record);
            return PullRequestStore(service.github, service.store)
                .summary(record.repositoryPath, record.number, 60);
        },
    };
}

} // namespace corvanta
