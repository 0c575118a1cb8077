#pragma once

#include "CorvantaData/Automation/FeedbackAvailability.h"
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaData/Feedback/FeedbackState.h"
#include "CorvantaDomain/Reviews/LocalReview.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"

#include <functional>
#include <optional>
#include <string>

namespace corvanta {

class SessionService;
struct FeedbackActions;

// The session service's feedback operations the feedback control uses, as plain functions so that a
// control can be driven without GitHub. Every one may block; the control calls the slow ones off
// the main thread and the record reads and writes on it.
struct FeedbackControlOperations {
    std::function<PullRequestAutomation(const std::string& repositoryPath,
                                        const std::optional<std::string>& worktreePath,
                                        const std::optional<PullRequestSummary>& summary)>
        feedbackState;
    std::function<PullRequestAutomation(const PullRequestAutomation&)> currentFeedback;
    std::function<void(const PullRequestAutomation&, const FeedbackState::Change&)> updateFeedback;
    std::function<void(const PullRequestAutomation&)> startFeedbackLoop;
    std::function<void(const PullRequestAutomation&)> reviewLocalFeedback;
    std::function<std::string(const PullRequestAutomation&)> copyFeedback;
    std::function<std::optional<PullRequestSummary>(const std::string& repositoryPath,
                                                    const std::string& worktreePath)>
        feedbackSummary;
    std::function<bool(const std::string& repositoryPath)> privateReviewersAvailable;
    std::function<std::optional<LocalReview>(const std::string& worktreePath)> localReview;
    std::function<void(const PullRequestAutomation&)> recoverFeedback;
    std::function<FeedbackAvailability(const PullRequestAutomation&)> availableFeedback;

    // The operations of a session service, with its one-shot feedback actions.
    static FeedbackControlOperations of(const SessionService& service, const FeedbackActions& actions);
};

} // namespace corvanta
