#pragma once

#include "CorvantaData/Autofix/FeedbackCollector.h"
#include "CorvantaData/Automation/LocalFeedbackCollection.h"
#include "CorvantaData/Feedback/FeedbackState.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/LocalReviews/LocalReviewOperations.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Reviews/LocalReview.h"
#include "CorvantaDomain/Sessions/AgentKind.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvanta {

// A feedback loop's local review of a worktree's changes, run in the background on the feedback
// collector under the record's key: at most one per record at a time, a finished one reused while the
// worktree's revision and the reviewer stay the same. The outcome goes into the stored record and the
// worktree's local review, unless a newer collection replaced this one meanwhile.
struct LocalFeedback {
    static constexpr const char* interruptedText = "Review interrupted. Choose Review to retry.";
    static constexpr const char* gatheringText = "Gathering local feedback";
    static constexpr const char* reviewingText = "Reviewing local changes";
    static constexpr const char* branchChangedText =
        "The checked-out branch changed before gathering feedback.";
    static constexpr const char* codeChangedText =
        "The code changed while gathering feedback. Gather it again.";
    static constexpr const char* findingsReadyText = "Local findings are ready";
    static constexpr const char* noFindingsText = "No local findings";

    FeedbackState records;
    std::shared_ptr<FeedbackCollector> collector;
    GitClient git;
    // The revision, the reviewer choice, the stored review and the reviewer run itself.
    LocalReviewOperations reviews;
    // The ref the worktree's changes are reviewed against; none when nothing is known.
    std::function<std::optional<std::string>(const Worktree&)> reviewBase;
    // A fresh id for each collection.
    std::function<std::string()> makeID;

    // Starts, reuses or joins the record's collection and answers the stored collection afterwards (none
    // while the record is not stored, when local reviews are off, or while a collection for another
    // revision or reviewer still runs). With `wait`, returns only once the running collection ended.
    // Throws the revision's failure, the store's write failure, and SessionServiceError
    // `interruptedText` for a pending collection that no task runs any more.
    std::optional<LocalFeedbackCollection> collectLocalFeedback(const PullRequestAutomation& record,
                                                                const Worktree& worktree, bool wait) const;
    // The body of a collection's task; stores the outcome and never throws.
    void runFeedbackCollection(LocalFeedbackCollection collection, const PullRequestAutomation& state,
                               const Worktree& worktree) const;
    // The review of the worktree's changes since its review base; none when nothing changed. Throws
    // git's and the reviewer run's failures.
    std::optional<LocalReview> reviewFeedback(const PullRequestAutomation& state, const Worktree& worktree,
                                              const std::string& revision) const;

    // The record's reviewer, else the one the settings choose for the worktree.
    AgentKind reviewer(const PullRequestAutomation& record, const Worktree& worktree) const;
    // The outcome text a finished collection leaves in `lastResult`.
    static std::string resultText(const LocalFeedbackCollection& collection);
};

} // namespace corvanta
