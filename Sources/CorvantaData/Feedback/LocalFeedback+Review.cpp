/*
 * Produces the local review of a worktree, either by reusing the stored one or by gathering the
 * commits and file changes since the base and running the reviewer on them. The collection run
 * calls it with the revision it started from and checks afterwards that the code still has that
 * revision.
 */
#include "CorvantaData/Autofix/FeedbackPrompt.h"
#include "CorvantaData/Feedback/LocalFeedback.h"
#include "CorvantaData/LocalReviews/LocalReviewInput.h"
#include "CorvantaDomain/Diffs/DiffParser.h"

namespace corvanta {

std::optional<LocalReview> LocalFeedback::reviewFeedback(const PullRequestAutomation& state,
                                                         const Worktree& worktree,
                                                         const std::string& revision) const {
    const auto chosen = reviewer(state, worktree);
    // A stored review is reused only for the same revision and reviewer and when it did not fail;
    // the repeat flag bypasses it.
    if (!state.repeatLocalReview)
        if (auto stored = reviews.localReview(worktree.path);
            stored && stored->revision == revision && stored->reviewer == chosen && !stored->failure)
            return stored;

    const auto base = reviewBase ? reviewBase(worktree) : std::nullopt;
    const auto head = git.commitHash("HEAD", worktree.path);
    // With a merge base a1 and HEAD b2 the range is "a1..b2". Without a known base HEAD is
    // compared with itself, giving "b2..b2", so no commits are in range and only uncommitted
    // changes are left to review.
    const auto mergeBase = git.mergeBase(base.value_or("HEAD"), head.value_or("HEAD"), worktree.path);
    const auto start = mergeBase ? *mergeBase : head.value_or("HEAD");
    const auto range = start + ".." + head.value_or("HEAD");

    const auto commitContext = git.reviewCommitContext(worktree.path, {range});
    const auto files = DiffParser::parse(git.uncommittedDiff(worktree.path, false, start));
    if (files.empty() && commitContext.empty())
        return std::nullopt;

    const auto instructions = text(FeedbackPrompt::localReview, *reviews.defaults);
    // The uncommitted part on its own matters only when commits are reviewed as well.
    std::string uncommittedSnapshot;
    if (!commitContext.empty())
        uncommittedSnapshot =
            LocalReviewInput::snapshot(DiffParser::parse(git.uncommittedDiff(worktree.path, false, "HEAD")));
    return reviews.runLocalReview(files, worktree.path, chosen, instructions, commitContext,
                                  uncommittedSnapshot);
}

} // namespace corvanta
