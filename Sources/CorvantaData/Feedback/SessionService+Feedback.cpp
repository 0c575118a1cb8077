/*
 * Builds the feedback records' state with a callback that names a worktree's reviewer: the stored
 * local review's own, otherwise the one the settings choose.
 */
#include "CorvantaData/Sessions/SessionService.h"

namespace corvanta {

FeedbackState SessionService::feedbackRecords() const {
    return FeedbackState{
        store,
        feedbackCollector,
        [service = *this](const std::string& worktreePath) {
            if (const auto review = service.localReview(worktreePath))
                return review->reviewer;
            return service.localReviewer(worktreePath, *service.defaults);
        },
    };
}

} // namespace corvanta
