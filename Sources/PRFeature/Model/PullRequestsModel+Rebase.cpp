/*
 * Rebases the listed branch and checks that its tip then reads as signed, or hands a stacked
 * branch to restack. rebaseSigned holds the branch action and words the outcome, while
 * rebaseUntilSigned does the work with at most two rebases. The two communicate through
 * tipSignature_, which is read after each reload, so a reload must follow a rebase before the
 * signature is tested.
 */
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "PRFeature/Model/PullRequestsModel.h"

namespace corvanta {

namespace {

// How long a signature that has not read signed yet is given before it is read again.
constexpr double signatureSettleSeconds = 0.5;

} // namespace

bool PullRequestsModel::canRebase() const {
    return branchItem() && !isBranchActionRunning_ && rebaseNeed_ != RebaseNeed::nothing;
}

QCoro::Task<bool> PullRequestsModel::rebaseSigned() {
    auto self = shared_from_this();
    // Decided before beginBranchAction, so restack is entered without a rebase registered by this
    // method.
    if (self->stacking_.stack.isStacked()) {
        auto restacking = self->restack();
        co_return co_await restacking;
    }
    auto target = self->worktree(self->listedBranch());
    if (!target)
        co_return true;
    // A second rebase in the same worktree would fail on the first one and its abort could undo it.
    if (!self->beginBranchAction(RunningBranchActions::Kind::rebase))
        co_return true;
    // Kept from before the work, since the reloads may change rebaseNeed_ and the recorded outcome
    // has to tell mere signing from a rebase.
    auto need = self->rebaseNeed_;

    std::string base;
    std::exception_ptr failure;
    try {
        auto rebasing = self->rebaseUntilSigned(*target);
        base = co_await rebasing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        self->reportAboutListedBranch(errorDescription(failure));
        self->endBranchAction(RunningBranchActions::Kind::rebase);
        co_return false;
    }
    // rebaseUntilSigned returns normally even if the tip never read as signed, so success is
    // settled here.
    if (self->tipSignature_ != TipSignature::signed_) {
        self->reportAboutListedBranch(
            "Rebased twice, but the tip still reads unsigned; check the signing key");
        self->endBranchAction(RunningBranchActions::Kind::rebase);
        co_return false;
    }
    self->recordFinished(need == RebaseNeed::sign ? BranchOutcome::signed_ : BranchOutcome::rebased,
                         self->listedBranch().value_or(target->branch));
    self->noteAboutListedBranch("Rebased `" + target->branch + "` on `" + base + "` and signed it.");
    UtilityTabTarget::requestSidebarRefresh(*self->environment_.defaults);
    self->endBranchAction(RunningBranchActions::Kind::rebase);
    co_return true;
}

QCoro::Task<std::string> PullRequestsModel::rebaseUntilSigned(Worktree target) {
    auto self = shared_from_this();
    auto operations = self->operations_;
    // Named because a coroutine lambda reads self from its closure object, which must outlive each
    // task it returns.
    auto reloaded = [self]() -> QCoro::Task<> {
        auto reloading = self->reload(true, true);
        co_await reloading;
    };
    std::string base;
    {
        auto rebasing = operations.performRebase(target);
        base = co_await rebasing;
    }
    {
        auto reloading = reloaded();
        co_await reloading;
    }
    if (self->tipSignature_ == TipSignature::signed_)
        co_return base;
    {
        // A signature that was merely not read yet gets half a second and another reload first,
        // which can spare the branch a second rewrite of its commits.
        auto waiting = pause(self->sleeps(), signatureSettleSeconds);
        co_await waiting;
        auto reloading = reloaded();
        co_await reloading;
    }
    if (self->tipSignature_ == TipSignature::signed_)
        co_return base;
    {
        // The last attempt: base now comes from this rebase, and the signature is left for the
        // caller to judge.
        auto rebasing = operations.performRebase(target);
        base = co_await rebasing;
        auto reloading = reloaded();
        co_await reloading;
    }
    co_return base;
}

} // namespace corvanta
