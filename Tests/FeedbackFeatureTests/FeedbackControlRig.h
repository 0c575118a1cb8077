#pragma once

// A feedback control over a real session service on a private state document; the slow operations
// (GitHub, the reviewer, the loop start) are stand-ins that count their calls and can be held open.

#include "CorvantaData/Feedback/FeedbackActions.h"
#include "FeedbackFeature/Control/FeedbackControl.h"
#include "FeedbackFeatureTests/FeedbackRig.h"

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>

namespace corvanta::testing {

// Holds a stand-in call until released; released when the test ends, so no worker waits forever.
struct Gate {
    std::promise<void> opened;
    std::shared_future<void> open = opened.get_future().share();
    bool released = false;
    void release() {
        if (!released)
            opened.set_value();
        released = true;
    }
    ~Gate() { release(); }
};

struct FeedbackControlRig : FeedbackRig {
    std::atomic<int> starts = 0;
    std::atomic<int> reviews = 0;
    std::atomic<int> availabilityReads = 0;
    std::atomic<int> privacyQuestions = 0;
    std::optional<std::string> failure; // the message every stand-in then fails with
    std::shared_ptr<Gate> startGate;    // holds the loop start while set

    FeedbackControlOperations operations() {
        auto made = service();
        FeedbackActions actions{made.feedbackRecords(), made.git, made.github, {}, {}, {}};
        auto ops = FeedbackControlOperations::of(made, actions);
        ops.startFeedbackLoop = [this](const PullRequestAutomation&) {
            ++starts;
            if (auto gate = startGate)
                gate->open.wait();
            failIfAsked();
        };
        ops.reviewLocalFeedback = [this](const PullRequestAutomation&) {
            ++reviews;
            failIfAsked();
        };
        ops.copyFeedback = [this](const PullRequestAutomation&) {
            failIfAsked();
            return std::string("Fix these findings");
        };
        ops.feedbackSummary = [](const std::string&, const std::string&) {
            return std::optional<PullRequestSummary>();
        };
        ops.privateReviewersAvailable = [this](const std::string&) {
            ++privacyQuestions;
            return true;
        };
        ops.availableFeedback = [this](const PullRequestAutomation&) {
            ++availabilityReads;
            return availability(2);
        };
        return ops;
    }

    static FeedbackAvailability availability(std::int64_t localFindings) {
        FeedbackAvailability available;
        available.counts[AutofixAttempt::Kind::localReview] = localFindings;
        return available;
    }

    FeedbackControlInputs inputs() const {
        FeedbackControlInputs made;
        made.repositoryPath = repository;
        made.worktreePath = worktree;
        made.localOnly = true;
        return made;
    }

    std::int64_t generation() const { return store->integer(UtilityTabTarget::pullRequestCacheKey); }

private:
    void failIfAsked() const {
        if (failure)
            throw std::runtime_error(*failure);
    }
};

} // namespace corvanta::testing
