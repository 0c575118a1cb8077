/*
 * Runs a local review by hand, and reads feedback for display or copying by rebuilding the loop's
 * candidate on a throwaway copy of the record. Both kinds of reading go through readFeedback,
 * which settles on one head commit, switches off the sources that do not fit it and builds the
 * candidate from the rest. The manual review instead changes the stored record first and then has
 * collect work on the record as re-read.
 */
#include "CorvantaData/Feedback/FeedbackActions.h"

#include "CorvantaData/Autofix/AutofixCoordinator+Readiness.h"
#include "CorvantaData/Sessions/SessionServiceError.h"

#include <filesystem>

namespace corvanta {

bool FeedbackActions::privateReviewersAvailable(const std::string& repositoryPath) const {
    return github.repositoryIsPrivate(repositoryPath, false).value_or(false);
}

std::optional<Worktree> FeedbackActions::feedbackWorktree(const PullRequestAutomation& record,
                                                          const PullRequestSummary& summary) const {
    const Repository repository{std::filesystem::path(record.repositoryPath).filename().string(),
                                record.repositoryPath, std::nullopt};
    for (const auto& worktree : git.worktrees(repository)) {
        if (worktree.branch != summary.headBranch)
            continue;
        // A record without its own worktree path is satisfied by the branch match alone; a local
        // record must also match the path.
        if (record.localWorktreePath && worktree.path != *record.localWorktreePath)
            continue;
        return worktree;
    }
    return std::nullopt;
}

void FeedbackActions::reviewLocalFeedback(const PullRequestAutomation& record) const {
    const auto current = records.currentFeedback(record);
    const bool collecting = current.collection && current.collection->isPending;
    // A pending collection must not be replaced here: the update below clears the stored one, and
    // the outcome of a run whose collection is no longer stored is dropped.
    if (!current.autofixLocalReviews || current.isAutomatic || current.attempt || collecting)
        throw SessionServiceError(stopLoopText);
    const auto found = summary(current, true);
    if (!found)
        throw SessionServiceError(checkOutText);
    const auto worktree = feedbackWorktree(current, *found);
    if (!worktree)
        throw SessionServiceError(checkOutText);
    // Both changes are needed for a new review. Without the reset, a finished collection with the
    // same revision and reviewer would be returned as it is; without the repeat flag,
    // reviewFeedback would hand back the stored review of that revision.
    records.updateFeedback(current, [&](PullRequestAutomation& stored) {
        stored.feedbackWorktreePath = worktree->path;
        stored.collection.reset();
        stored.repeatLocalReview = true;
    });
    // Read again because `current` predates the update and lacks the repeat flag. A missing
    // collection is reported like a pending one.
    const auto collection = collect(records.currentFeedback(current), *worktree);
    if (!collection || collection->isPending)
        throw SessionServiceError(stillRunningText);
    if (collection->failure)
        throw SessionServiceError(*collection->failure);
}

FeedbackActions::Reading FeedbackActions::readFeedback(const PullRequestAutomation& record,
                                                       bool fresh) const {
    // Read as the loop would, but including what it already handled; this copy is never stored.
    auto copy = records.currentFeedback(record);
    copy.handledEvents.clear();
    copy.isAutomatic = false;

    const auto found = summary(copy, fresh);
    if (!found || !found->headCommit)
        throw SessionServiceError(headUnavailableText);
    const auto& summaryHead = *found->headCommit;

    std::string head = summaryHead;
    const auto worktree = feedbackWorktree(copy, *found);
    if (worktree) {
        // The worktree's HEAD wins over the pull request's head when it can be read. With the pull
        // request at a1 and a local commit b2 on top, head becomes b2 and atHead is false, so CI,
        // reviews and the bot drop out and only the local review can remain.
        head = git.commitHash("HEAD", worktree->path).value_or(summaryHead);
        copy.feedbackWorktreePath = worktree->path;
    } else {
        copy.feedbackWorktreePath.reset();
    }

    // Only what can be read against this head: GitHub's feedback belongs to the pushed head.
    const bool atHead = head == summaryHead;
    copy.autofixLocalReviews = copy.autofixLocalReviews && worktree.has_value();
    copy.autofixCI = copy.autofixCI && atHead && found->autofixChecks && found->autofixChecks->isComplete();
    copy.autofixReviews = copy.autofixReviews && atHead;
    // Taken before the fields below are overwritten, so that it reflects the record's own choice.
    // Either bot's switch then ends up in autofixCopilot, with this value telling which bot is
    // meant.
    const auto bot = copy.reviewBot();
    copy.autofixCopilot = (copy.autofixCopilot || copy.autofixCodeRabbit()) && atHead;
    copy.preferredReviewBot = bot;
    copy.codeRabbitEnabled.reset();

    auto reader = driver();
    std::optional<LocalReview> localReview;
    if (copy.autofixLocalReviews)
        localReview = reader.localReview(copy);
    // The review is read once and the driver is made to answer with that same value, so the
    // candidate and the returned localReview cannot come from two different reads.
    reader.localReview = [localReview](const PullRequestAutomation&) { return localReview; };

    return Reading{*found, candidate(copy, *found, head, fresh, reader), localReview, atHead};
}

FeedbackAvailability FeedbackActions::availableFeedback(const PullRequestAutomation& record) const {
    // With no source selected the answer is empty without asking for a summary, which could throw.
    if (records.currentFeedback(record).selectedSources().empty())
        return {};
    const auto reading = readFeedback(record, false);
    FeedbackAvailability availability;
    if (reading.candidate)
        availability.counts = reading.candidate->counts;
    availability.localReview = reading.localReview;
    availability.summary = reading.summary;
    availability.hasMatchingHead = reading.hasMatchingHead;
    return availability;
}

std::string FeedbackActions::copyFeedback(const PullRequestAutomation& record) const {
    const bool isLocal = record.localWorktreePath.has_value();
    const auto first = readFeedback(record, true);
    if (!first.candidate)
        throw SessionServiceError(isLocal ? nothingToCopyLocalText : nothingToCopyText);
    const auto body = github.autofixPrompt(*first.candidate, first.summary, record.repositoryPath);
    // Nothing is locked across the two readings; a second one tells whether the body is still true.
    const auto second = readFeedback(record, true);
    // A candidate that is gone in the second reading also counts as a change, since an empty
    // optional differs from a filled one.
    if (first.summary.headCommit != second.summary.headCommit || second.candidate != first.candidate)
        throw SessionServiceError(changedWhileCopyingText);
    return std::string(verifyText) + (isLocal ? "" : resolveOnPushText) + "\n\n" + body;
}

} // namespace corvanta
