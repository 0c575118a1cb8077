/*
 * Finds the stored local review that belongs to a pull request, tries to restore one when none
 * matches, and flips the resolved mark of a single thread. The lookup accepts a review by its
 * branch or by the run an automation record names, and tries the model's own worktree before the
 * others. Restoring and toggling change the store and then signal a cache change through
 * UtilityTabTarget.
 */
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "PRFeature/Model/PullRequestsModel.h"

namespace corvanta {

namespace {

// A review that stores a URL must have the summary's URL, while one without a URL can still match
// on the other fields. The head repository is compared only when the summary names one.
bool matchesByBranch(const LocalReview& review, const PullRequestSummary& summary,
                     const std::string& repositoryPath) {
    if (review.repositoryPath != repositoryPath || review.branch != summary.headBranch)
        return false;
    if (review.pullRequestURL && *review.pullRequestURL != summary.url)
        return false;
    return !summary.headRepository || review.headRepository == summary.headRepository;
}

// Ties a review to the pull request through the automation record, which can succeed where the
// branch does not match. The repository, number and worktree path must agree before the run IDs
// are compared. A review without a run ID is refused first, so two absent IDs cannot pass as
// equal.
bool matchesByRun(const LocalReview& review, const std::string& path, const PullRequestAutomation* record,
                  const PullRequestSummary& summary, const std::string& repositoryPath) {
    if (!record || record->repositoryPath != repositoryPath || record->number != summary.number ||
        record->feedbackWorktreePath != path || !review.runID)
        return false;
    return record->collection && record->collection->review &&
           record->collection->review->runID == review.runID;
}

} // namespace

std::optional<PullRequestsModel::StoredLocalReview>
PullRequestsModel::localReview(const PullRequestSummary& summary) const {
    // Held for the whole lookup, because automation points into this snapshot and reviews refers
    // to it.
    auto record = store_.snapshot();
    const PullRequestAutomation* automation = nullptr;
    if (auto found = record->pullRequestAutomation.find(PullRequestAutomation::key(summary.url));
        found != record->pullRequestAutomation.end())
        automation = &found->second;
    auto belongs = [&](const std::string& path, const LocalReview& review) {
        if (review.failure)
            return false;
        return matchesByBranch(review, summary, repository_.path) ||
               matchesByRun(review, path, automation, summary, repository_.path);
    };
    const auto& reviews = record->localReviews;
    if (worktreePath_) {
        if (auto own = reviews.find(*worktreePath_); own != reviews.end() && belongs(own->first, own->second))
            return StoredLocalReview{own->first, own->second};
    }
    // The map keeps its paths in byte order, which is the order of their Unicode scalars.
    for (const auto& [path, review] : reviews) {
        // The model's own worktree was already turned down above.
        if (worktreePath_ && path == *worktreePath_)
            continue;
        if (belongs(path, review))
            return StoredLocalReview{path, review};
    }
    return std::nullopt;
}

QCoro::Task<> PullRequestsModel::restoreLocalReview(PullRequestSummary summary) {
    auto self = shared_from_this();
    if (self->localReview(summary))
        co_return;
    // The paths are copied out before the first co_await, since items_ may be replaced during a
    // suspension and that would invalidate a loop running over it.
    std::vector<std::string> paths;
    for (const auto& item : self->items_) {
        if (item.worktree.repositoryPath == self->repository_.path &&
            item.worktree.branch == summary.headBranch)
            paths.push_back(item.worktree.path);
    }
    for (const auto& path : paths) {
        auto restoring = self->operations_.restoreLocalReviewIdentity(path, summary);
        if (co_await restoring)
            UtilityTabTarget::pullRequestCacheChanged(*self->environment_.defaults);
    }
}

// Flips the flag found in the store, not the one in the review passed in, so the outcome follows
// the stored state. The passed review serves only to compare run IDs.
void PullRequestsModel::toggleLocalResolved(const std::string& threadID, const LocalReview& review,
                                            const std::string& path) {
    try {
        store_.updatePersisting([&](AppMetadata& record) {
            auto stored = record.localReviews.find(path);
            // A review replaced by a newer run since it was shown keeps its marks.
            if (stored == record.localReviews.end() || stored->second.runID != review.runID)
                return;
            auto& threads = stored->second.threads;
            auto thread = std::find_if(threads.begin(), threads.end(),
                                       [&](const ReviewThread& each) { return each.id == threadID; });
            if (thread != threads.end())
                thread->isResolved = !thread->isResolved;
        });
    } catch (...) {
        // The views reload below and show the stored flag.
    }
    // Sent even when nothing was changed or the update threw, so that the views drop whatever they
    // showed in advance.
    UtilityTabTarget::pullRequestCacheChanged(*environment_.defaults);
}

} // namespace corvanta
