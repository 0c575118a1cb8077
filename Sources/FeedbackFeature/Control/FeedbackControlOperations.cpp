/*
 * Binds each of the control's feedback operations to the object that carries it out. The factory
 * starts from an empty set and assigns one forwarding lambda per field: seven call the session
 * service, four the one-shot actions. None adds a check, a lock or a thread switch, so results,
 * exceptions and blocking time reach the caller unchanged.
 */
#include "FeedbackFeature/Control/FeedbackControlOperations.h"

#include "CorvantaData/Feedback/FeedbackActions.h"
#include "CorvantaData/Sessions/SessionService.h"

namespace corvanta {

FeedbackControlOperations FeedbackControlOperations::of(const SessionService& service,
                                                        const FeedbackActions& actions) {
    FeedbackControlOperations made;
    // Every lambda here captures by value, so the returned operations hold their own copies and do
    // not depend on the lifetime of the references passed in. The lambdas are not mutable, which
    // leaves those copies const: only const methods can be called on them.
    made.feedbackState = [service](const std::string& repositoryPath,
                                   const std::optional<std::string>& worktreePath,
                                   const std::optional<PullRequestSummary>& summary) {
        return service.feedbackState(repositoryPath, worktreePath, summary);
    };
    made.currentFeedback = [service](const PullRequestAutomation& record) {
        return service.currentFeedback(record);
    };
    made.updateFeedback = [service](const PullRequestAutomation& record,
                                    const FeedbackState::Change& change) {
        service.updateFeedback(record, change);
    };
    made.startFeedbackLoop = [service](const PullRequestAutomation& record) {
        service.startFeedbackLoop(record);
    };
    made.reviewLocalFeedback = [actions](const PullRequestAutomation& record) {
        actions.reviewLocalFeedback(record);
    };
    made.copyFeedback = [actions](const PullRequestAutomation& record) {
        return actions.copyFeedback(record);
    };
    made.feedbackSummary = [service](const std::string& repositoryPath, const std::string& worktreePath) {
        return service.feedbackSummary(repositoryPath, worktreePath);
    };
    made.privateReviewersAvailable = [actions](const std::string& repositoryPath) {
        return actions.privateReviewersAvailable(repositoryPath);
    };
    made.localReview = [service](const std::string& worktreePath) {
        return service.localReview(worktreePath);
    };
    made.recoverFeedback = [service](const PullRequestAutomation& record) {
        service.recoverFeedback(record);
    };
    made.availableFeedback = [actions](const PullRequestAutomation& record) {
        return actions.availableFeedback(record);
    };
    // Each field is set by now. An empty std::function throws std::bad_function_call when called,
    // so a field added to the struct needs its assignment here too.
    return made;
}

} // namespace corvanta
