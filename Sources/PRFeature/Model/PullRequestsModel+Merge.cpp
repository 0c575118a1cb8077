/*
 * Merges the selected pull request, alone or with its stack, and takes a pull request back to a
 * draft. performMergeAction picks the path: a stacked pull request that is neither a draft nor
 * scheduled goes to mergeStack, and the others go to performMergeChange. An operation that throws
 * is reported to the log and answered with false. Successful merges mark the branches as
 * requested, ask for a sidebar refresh and reload the worktree facts.
 */
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>

namespace corvanta {

bool PullRequestsModel::isReadyToMerge(const PullRequestSummary& summary) {
    return MergeButton::isReadyToMerge(summary);
}

// The values are passed by position and must keep the order MergeFacts expects; swapping two of
// the flags could still compile.
MergeFacts PullRequestsModel::mergeFacts() const {
    return MergeFacts{selected_,       stacking_.stack.isStacked(), stacking_.stack.stackingBlocker,
                      isStackLinked(), isStackBelowReady(),         hasMergeQueue_};
}

QCoro::Task<bool> PullRequestsModel::performMergeAction() {
    auto self = shared_from_this();
    // A copy, because selected_ may change during the suspensions below, while the closing refresh
    // must name the pull request that was acted on.
    auto copy = self->selected_;
    if (!copy || !self->canMergeAction())
        co_return false;
    bool result = false;
    if (self->stacking_.stack.isStacked() && !copy->isDraft &&
        !MergeButton::isScheduled(self->mergeFacts())) {
        auto merging = self->mergeStack();
        result = co_await merging;
    } else {
        std::exception_ptr failure;
        std::optional<GitHubClient::MergeResult> merged;
        try {
            auto changing = self->operations_.performMergeChange(*copy);
            merged = co_await changing;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            self->environment_.log().report(errorDescription(failure), self->repository_.name,
                                            self->listedBranch());
        } else {
            // Only a merge GitHub answered counts as requested; readying or automerge does not.
            if (merged)
                self->pullRequests_.markMergeRequested(self->repository_.path, {copy->headBranch});
            UtilityTabTarget::requestSidebarRefresh(*self->environment_.defaults);
            // The second true makes reload read the worktree facts again; with false it would run
            // the composer prefill instead.
            auto reloading = self->reload(true, true);
            co_await reloading;
            result = true;
        }
    }
    // Reached after success and failure alike, so the queue and the summary are read again even
    // when the merge was refused.
    auto queue = self->loadMergeQueue();
    co_await queue;
    auto refreshing = self->refreshSummary(copy->number);
    co_await refreshing;
    co_return result;
}

QCoro::Task<bool> PullRequestsModel::mergeStack() {
    auto self = shared_from_this();
    auto worktree = self->worktree(self->listedBranch());
    if (!worktree || !self->selected_)
        co_return false;
    auto copy = *self->selected_;
    // Collects the stack's branches up to the selected head and then adds the head itself. With a,
    // b and c in the stack and b selected, the result is a and b. A head that is not in the stack
    // follows the whole list. The names are copied before the first co_await, as the stack may
    // change during it.
    const auto& stacked = self->stacking_.stack.branches;
    std::vector<std::string> branches(stacked.begin(),
                                      std::find(stacked.begin(), stacked.end(), copy.headBranch));
    branches.push_back(copy.headBranch);

    std::exception_ptr failure;
    // This starting value is only a placeholder: merged is read only after both calls have
    // succeeded.
    GitHubClient::MergeResult merged{};
    try {
        // Linking and merging share one try block in this order, so a failed link means that no
        // merge is requested.
        auto linking = self->operations_.performLinkStack(*worktree);
        co_await linking;
        auto merging = self->operations_.performMergeStack(*worktree, copy.number);
        merged = co_await merging;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        self->environment_.log().report(errorDescription(failure), self->repository_.name,
                                        self->listedBranch());
        co_return false;
    }
    // A pending or queued answer counts as requested just like a finished merge, and the mark
    // covers all collected branches rather than the selected head alone.
    self->pullRequests_.markMergeRequested(self->repository_.path, branches);
    self->pullRequests_.invalidateListings(self->repository_.path);
    std::string text;
    switch (merged) {
    case GitHubClient::MergeResult::pending:
        text = "Requested the stack merge.";
        break;
    case GitHubClient::MergeResult::merged:
        text = "Merged the stack.";
        break;
    case GitHubClient::MergeResult::enqueued:
        text = "Queued the stack.";
        break;
    }
    self->setStatus(text);
    self->environment_.log().note(text, self->repository_.name, self->listedBranch());
    UtilityTabTarget::requestSidebarRefresh(*self->environment_.defaults);
    auto reloading = self->reload(true, true);
    co_await reloading;
    co_return true;
}

QCoro::Task<bool> PullRequestsModel::convertToDraft() {
    auto self = shared_from_this();
    // Nothing to convert counts as success here, unlike in performMergeAction, which answers false
    // without a selection. False is kept for a call that threw.
    if (!self->selected_)
        co_return true;
    auto copy = *self->selected_;
    std::exception_ptr failure;
    try {
        auto changing = self->operations_.performDraftChange(copy);
        co_await changing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        self->environment_.log().report(errorDescription(failure), self->repository_.name,
                                        self->listedBranch());
        co_return false;
    }
    auto refreshing = self->refreshSummary(copy.number);
    co_await refreshing;
    self->environment_.log().note("took `#" + std::to_string(copy.number) + "` back to a draft",
                                  self->repository_.name, self->listedBranch());
    co_return true;
}

} // namespace corvanta
