/*
 * Runs the two actions that change the stack, restacking and pushing. Both find the worktree,
 * claim the branch action, run the bound operation, tell the user the outcome and release the
 * action on each handled ending. `restack` goes through `restackUntilSigned`, which repeats
 * `restackAndPush` at most once if branches still read as unsigned. Their result is false only for
 * a failure that was reported; having nothing to do, or not being able to start, gives true.
 */
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>

namespace corvanta {

namespace {

// The wait between the first reread of the signatures and the one that decides on a second
// attempt.
constexpr double signatureSettleSeconds = 0.5;

// The first list, then what the second adds, each name once.
std::vector<std::string> merged(std::vector<std::string> first, const std::vector<std::string>& second) {
    for (const auto& name : second)
        if (std::find(first.begin(), first.end(), name) == first.end())
            first.push_back(name);
    return first;
}

} // namespace

// Restacks first and pushes only if something moved, so an empty `moved` also means an empty
// `pushed`. An exception from either step goes to the caller.
QCoro::Task<PullRequestsModel::StackMoves> PullRequestsModel::restackAndPush(Worktree target) {
    auto self = shared_from_this();
    // A copy of the whole state, so both operations come from the same binding even if the model's
    // are replaced during the waits.
    auto stacking = self->stacking_;
    StackMoves moves;
    {
        auto restacking = stacking.restack(target, self->busyWorktrees());
        moves.moved = co_await restacking;
    }
    if (moves.moved.empty())
        co_return StackMoves{};
    {
        auto pushing = stacking.push(target);
        moves.pushed = co_await pushing;
    }
    self->markChecksPending(moves.pushed);
    co_return moves;
}

QCoro::Task<PullRequestsModel::StackMoves> PullRequestsModel::restackUntilSigned(Worktree target) {
    auto self = shared_from_this();
    // The stack is loaded before the listing because `loadStack` may change the listed branch,
    // which the reload then uses. It also renews `unsignedBranches`, on which the checks below
    // rest. The closure is a named local so that it outlives each coroutine started from it.
    auto reread = [self]() -> QCoro::Task<> {
        auto loading = self->loadStack();
        co_await loading;
        auto reloading = self->reload(true, true);
        co_await reloading;
    };
    StackMoves first;
    {
        auto attempt = self->restackAndPush(target);
        first = co_await attempt;
        auto rereading = reread();
        co_await rereading;
    }
    if (self->stacking_.unsignedBranches.empty())
        co_return first;
    {
        // A tip that reads unsigned right after the restack gets a moment to settle and a second
        // look before the stack is rewritten again.
        auto waiting = pause(self->sleeps(), signatureSettleSeconds);
        co_await waiting;
        auto rereading = reread();
        co_await rereading;
    }
    if (self->stacking_.unsignedBranches.empty())
        co_return first;
    StackMoves second;
    {
        auto attempt = self->restackAndPush(target);
        second = co_await attempt;
    }
    // The two attempts are reported as one: if the first moved a and b and the second only b, the
    // result names a and b once each.
    StackMoves both{merged(first.moved, second.moved), merged(first.pushed, second.pushed)};
    {
        // Reread once more, because `restack` judges the outcome by the `unsignedBranches` left
        // here.
        auto rereading = reread();
        co_await rereading;
    }
    co_return both;
}

QCoro::Task<bool> PullRequestsModel::restack() {
    auto self = shared_from_this();
    auto item = self->branchItem();
    if (!item)
        co_return true;
    if (!self->beginBranchAction(RunningBranchActions::Kind::restack))
        co_return true;
    // Noted before the work starts, since the rereads during the restack overwrite the flag and
    // the wording below depends on the earlier value.
    bool neededRestack = self->stacking_.needsRestack;

    StackMoves moves;
    std::exception_ptr failure;
    try {
        auto restacking = self->restackUntilSigned(item->worktree);
        moves = co_await restacking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        self->reportAboutListedBranch(errorDescription(failure));
        self->endBranchAction(RunningBranchActions::Kind::restack);
        co_return false;
    }
    // Still unsigned after the last reread means that the second attempt did not help either, so
    // this ends as a failure even though branches may have moved.
    if (!self->stacking_.unsignedBranches.empty()) {
        self->reportAboutListedBranch("Restacked twice, but `" + self->stacking_.unsignedBranches.front() +
                                      "`'s tip still reads unsigned; check the signing key");
        self->endBranchAction(RunningBranchActions::Kind::restack);
        co_return false;
    }
    if (moves.moved.empty()) {
        self->setStatus("Already in order.");
        self->noteAboutListedBranch("The stack was already in order.");
        UtilityTabTarget::requestSidebarRefresh(*self->environment_.defaults);
        self->endBranchAction(RunningBranchActions::Kind::restack);
        co_return true;
    }

    // If nothing was out of place beforehand, the run can only have been for signatures, hence
    // "Signed". Otherwise the setting decides whether signing is mentioned next to the rebase.
    std::string verb = !neededRestack ? "Signed"
                       : AppSettings::requiresSignedCommits(*self->environment_.defaults)
                           ? "Rebased and signed"
                           : "Rebased";
    auto branch = self->listedBranch().value_or(item->worktree.branch);
    Finished record{{neededRestack ? BranchOutcome::rebased : BranchOutcome::signed_}, branch};
    // The record is about the listed branch alone: if c is listed and only a and b were pushed, it
    // does not say pushed.
    if (std::find(moves.pushed.begin(), moves.pushed.end(), branch) != moves.pushed.end())
        record.outcomes.insert(BranchOutcome::pushed);
    self->setFinished(std::move(record));
    self->setStatus(std::nullopt);
    auto text = verb + " " + named(moves.moved);
    // Moving a and b and pushing a gives "Rebased `a`, `b`; pushed `a`."; without a push the
    // sentence ends after the moved names.
    text += moves.pushed.empty() ? "." : "; pushed " + named(moves.pushed) + ".";
    self->noteAboutListedBranch(text);
    UtilityTabTarget::requestSidebarRefresh(*self->environment_.defaults);
    self->endBranchAction(RunningBranchActions::Kind::restack);
    co_return true;
}

// Pushes the stack as it stands, without restacking. On failure the listings are neither
// invalidated nor reloaded.
QCoro::Task<bool> PullRequestsModel::pushStack() {
    auto self = shared_from_this();
    auto item = self->branchItem();
    if (!item)
        co_return true;
    if (!self->beginBranchAction(RunningBranchActions::Kind::push))
        co_return true;
    std::vector<std::string> pushed;
    std::exception_ptr failure;
    try {
        auto pushing = self->stacking_.push(item->worktree);
        pushed = co_await pushing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        self->reportAboutListedBranch(errorDescription(failure));
        self->endBranchAction(RunningBranchActions::Kind::push);
        co_return false;
    }
    // Invalidated before the reload below, which should see the pull requests as they are after
    // the push.
    self->pullRequests_.invalidateListings(self->repository_.path);
    self->markChecksPending(pushed);
    self->recordFinished(BranchOutcome::pushed, self->listedBranch().value_or(item->worktree.branch));
    self->noteAboutListedBranch("Pushed " + named(pushed) + ".");
    UtilityTabTarget::requestSidebarRefresh(*self->environment_.defaults);
    {
        auto reloading = self->reload(true, true);
        co_await reloading;
    }
    self->refreshAfterPush();
    // Released only after the reload, so another branch action cannot start from the state before
    // the push.
    self->endBranchAction(RunningBranchActions::Kind::push);
    co_return true;
}

} // namespace corvanta
