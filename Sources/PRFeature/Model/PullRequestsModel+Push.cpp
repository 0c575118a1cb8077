/*
 * Pushes the listed branch or its whole stack, and works out whether a push is possible and how to
 * explain a refusal. A push registers itself as the running branch action, checks the tip's
 * signature, sends the commits, marks the checks as pending, records the pushed tip and reloads.
 * No guard object ends the action, so the returns that follow a successful beginBranchAction in
 * push each call endBranchAction first. A detached task reads the pull requests again after a
 * delay.
 */
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "PRFeature/Model/DetachedTask.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>
#include <coroutine>

namespace corvanta {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Resumes the awaiting coroutine when the scheduler fires. The deadline lives in the waiting
// coroutine's frame, so a frame that is destroyed cancels its wait.
struct DeadlineWait {
    // The awaiter owns neither the scheduler nor the deadline it points to; both must stay alive
    // in the waiting frame until it resumes.
    const DeadlineScheduler* schedule;
    double seconds;
    std::unique_ptr<Deadline>* deadline;

    // Even a wait of zero seconds suspends and goes through the scheduler.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        *deadline = (*schedule)(seconds, [waiting] { waiting.resume(); });
    }
    void await_resume() noexcept {}
};

} // namespace

// A scheduler set in the environment wins over the boot clock, which lets the waits be driven from
// outside.
DeadlineScheduler PullRequestsModel::sleeps() const {
    return environment_.sleeps ? environment_.sleeps : bootClockDeadlines();
}

// Taking the scheduler by value puts a copy in this coroutine's frame, where the awaiter's pointer
// to it stays valid for the whole wait.
QCoro::Task<> PullRequestsModel::pause(DeadlineScheduler sleeps, double seconds) {
    // Named: g++ 12 may destroy a temporary of a co_await expression twice.
    std::unique_ptr<Deadline> deadline;
    DeadlineWait waiting{&sleeps, seconds, &deadline};
    co_await waiting;
}

void PullRequestsModel::noteAboutListedBranch(const std::string& text) {
    environment_.log().note(text, repository_.name, listedBranch());
}

void PullRequestsModel::reportAboutListedBranch(const std::string& text) {
    environment_.log().report(text, repository_.name, listedBranch());
}

// True means the action is registered and the caller has to end it with the same kind. False means
// nothing was begun, so the caller must leave without calling endBranchAction.
bool PullRequestsModel::beginBranchAction(RunningBranchActions::Kind kind) {
    if (!runningBranchActions_.mayStart(kind)) {
        noteAboutListedBranch(branchActionBusyNote);
        return false;
    }
    runningBranchActions_.begin(kind);
    setIsBranchActionRunning(true);
    return true;
}

void PullRequestsModel::endBranchAction(RunningBranchActions::Kind kind) {
    runningBranchActions_.end(kind);
    // Asked anew instead of set to false, since an action of another kind may still be running.
    setIsBranchActionRunning(runningBranchActions_.any());
}

// Compares branch names only; the commit kept in pushedTip_ plays no part. Without a listed
// branch, the branch of branchItem stands in.
bool PullRequestsModel::isPushed() const {
    if (!pushedTip_)
        return false;
    auto branch = listedBranch();
    if (!branch) {
        auto item = branchItem();
        if (!item)
            return false;
        branch = item->worktree.branch;
    }
    return pushedTip_->branch == *branch;
}

// For a listed branch in a stack, the stack's own list decides. Otherwise the count of commits
// ahead does, and what is unknown counts as unpushed: a missing item or a missing count gives
// true, a count of 0 gives false.
bool PullRequestsModel::hasUnpushedCommits() const {
    auto listed = listedBranch();
    if (stacking_.stack.isStacked() && listed)
        return contains(stacking_.unpushedBranches, *listed);
    auto item = branchItem();
    if (!item)
        return true;
    return !item->aheadOfUpstream || *item->aheadOfUpstream > 0;
}

// pushHelp words refusals with its own copies of tests found here, so a change to one usually
// belongs in both.
bool PullRequestsModel::canPush() const {
    if (stacking_.stack.isStacked() && stacking_.stack.stackingBlocker)
        return false;
    if (!branchItem())
        return false;
    if (isBranchActionRunning_ || isGuardedDefaultBranch() || isPushed())
        return false;
    // An unread signature keeps the push disabled just as an unsigned one does.
    return tipSignature_ == TipSignature::signed_ && hasUnpushedCommits();
}

std::string PullRequestsModel::pushHelp() const {
    if (stacking_.stack.isStacked() && stacking_.stack.stackingBlocker)
        return *stacking_.stack.stackingBlocker;
    if (isGuardedDefaultBranch())
        return "This repository guards its default branch: put the work on a branch of its own and open a "
               "pull request for it";
    // Comes before the signature texts, so the user is not told to sign a branch that has nothing
    // to push.
    if (!branchItem() || isPushed() || !hasUnpushedCommits())
        return "Everything is already pushed";
    switch (tipSignature_) {
    case TipSignature::unread:
        return "Checking that the tip commit is GPG signed; Push enables once it proves to be";
    case TipSignature::unsigned_:
        return "The tip commit is not GPG signed; Rebase on origin signs the branch first";
    case TipSignature::signed_:
        break;
    }
    return "Push this branch's unpushed commits to origin; a failure reports to the Errors tab";
}

// True does not mean that commits were sent: a missing worktree, a guarded branch, a busy model
// and an unsigned tip also answer true, after a note where there is something to say. False is
// kept for a push that threw.
QCoro::Task<bool> PullRequestsModel::push() {
    auto self = shared_from_this();
    auto target = self->worktree(self->listedBranch());
    if (!target)
        co_return true;
    if (self->isGuardedDefaultBranch()) {
        self->setStatus("Not pushed: the default branch is guarded.");
        self->noteAboutListedBranch(
            "the default branch is protected or wants a pull request; work belongs on a branch of its own");
        co_return true;
    }
    // A push beside a rebase or restack would send a half-rewritten branch.
    if (!self->beginBranchAction(RunningBranchActions::Kind::push))
        co_return true;
    // A copy, so the calls made through it stay with one set of operations even if operations_ is
    // replaced during a suspension.
    auto operations = self->operations_;

    // Asks for the signature afresh rather than trusting tipSignature_, which may have been read
    // before the latest commit.
    auto signing = operations.checkTipSigned(*target);
    bool isSigned = co_await signing;
    if (!isSigned) {
        self->setTipSignature(TipSignature::unsigned_);
        // Read at once so that the rebase state matches the note below, which sends the user to
        // Rebase.
        auto needing = operations.fetchRebaseNeed(*target);
        RebaseNeed need = co_await needing;
        self->setRebaseNeed(need);
        self->setStatus("Not pushed: the tip commit is unsigned.");
        self->noteAboutListedBranch("The tip commit of `" + target->branch +
                                    "` is not GPG signed; Rebase on origin signs the branch, then Push.");
        self->endBranchAction(RunningBranchActions::Kind::push);
        co_return true;
    }

    if (self->stacking_.stack.isStacked()) {
        auto pushing = self->pushWholeStack(*target);
        bool pushed = co_await pushing;
        self->endBranchAction(RunningBranchActions::Kind::push);
        co_return pushed;
    }

    std::optional<PushDestination> destination;
    std::exception_ptr failure;
    try {
        auto pushing = operations.performPush(*target);
        destination = co_await pushing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        self->reportAboutListedBranch(errorDescription(failure));
        self->endBranchAction(RunningBranchActions::Kind::push);
        co_return false;
    }

    self->pullRequests_.invalidateListings(self->repository_.path);
    auto branch = self->listedBranch().value_or(target->branch);
    self->markChecksPending({branch});
    auto tipping = operations.fetchTipCommit(*target);
    auto tip = co_await tipping;
    // An unreadable tip leaves pushedTip_ as it was, and the push still counts as done.
    if (tip)
        self->setPushedTip(PushedTip{branch, *tip});
    self->recordFinished(BranchOutcome::pushed, branch);
    // destination always holds a value here, because the only way to leave it empty is an
    // exception, and that has already returned.
    switch (destination->kind) {
    case PushDestination::Kind::origin:
        self->noteAboutListedBranch("pushed");
        break;
    case PushDestination::Kind::fork:
        self->noteAboutListedBranch("pushed to `" + destination->owner +
                                    "`'s fork, since this repository is not yours to push to");
        break;
    case PushDestination::Kind::contributorFork:
        self->noteAboutListedBranch("pushed to `" + destination->owner +
                                    "`'s fork, which this pull request comes from");
        break;
    }
    UtilityTabTarget::requestSidebarRefresh(*self->environment_.defaults);
    {
        auto reloading = self->reload(true, true);
        co_await reloading;
    }
    self->refreshAfterPush();
    // Ended only after the reload, so isBranchActionRunning_ keeps canPush false until the facts
    // have been read again.
    self->endBranchAction(RunningBranchActions::Kind::push);
    co_return true;
}

// Expects push to have begun the branch action and leaves it running on success and failure; push
// ends it afterwards.
QCoro::Task<bool> PullRequestsModel::pushWholeStack(Worktree target) {
    auto self = shared_from_this();
    std::vector<std::string> pushed;
    std::exception_ptr failure;
    try {
        auto pushing = self->stacking_.push(target);
        pushed = co_await pushing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        self->reportAboutListedBranch(errorDescription(failure));
        co_return false;
    }
    self->pullRequests_.invalidateListings(self->repository_.path);
    // Covers each branch the stack reports as pushed, while the recorded tip below belongs to the
    // listed branch alone.
    self->markChecksPending(pushed);
    auto branch = self->listedBranch().value_or(target.branch);
    auto tipping = self->operations_.fetchTipCommit(target);
    auto tip = co_await tipping;
    if (tip)
        self->setPushedTip(PushedTip{branch, *tip});
    self->recordFinished(BranchOutcome::pushed, branch);
    self->noteAboutListedBranch("Pushed " + named(pushed) + ".");
    UtilityTabTarget::requestSidebarRefresh(*self->environment_.defaults);
    {
        auto reloading = self->reload(true, true);
        co_await reloading;
    }
    self->refreshAfterPush();
    co_return true;
}

void PullRequestsModel::markChecksPending(const std::vector<std::string>& branches) {
    pullRequests_.markChecksPending(repository_.path, branches);
    auto awaiting = [&](const PullRequestSummary& summary) {
        return summary.state == "OPEN" && contains(branches, summary.headBranch);
    };
    // The list is copied and set only if some summary matches, so a push without an open pull
    // request does not replace it for nothing.
    if (std::any_of(summaries_.begin(), summaries_.end(), awaiting)) {
        auto rebuilt = summaries_;
        for (auto& summary : rebuilt)
            if (awaiting(summary))
                summary = summary.awaitingChecks();
        setSummaries(std::move(rebuilt));
    }
    // selected_ is held apart from summaries_, so changing the list does not reach it.
    if (selected_ && awaiting(*selected_))
        setSelected(selected_->awaitingChecks());
    UtilityTabTarget::pullRequestCacheChanged(*environment_.defaults);
}

// The lambda's captures live in the closure object and not in the coroutine's frame, so
// startDetached has to keep that object until the task has finished.
void PullRequestsModel::refreshAfterPush() {
    // Weakly held: a tab closed within the delay reads nothing more.
    startDetached([weak = weak_from_this(), sleeps = this->sleeps()]() -> QCoro::Task<> {
        {
            auto waiting = pause(sleeps, checksDelay);
            co_await waiting;
        }
        // From here on the model is held strongly, which keeps it alive through the reload.
        auto self = weak.lock();
        if (!self)
            co_return;
        self->pullRequests_.invalidateListings(self->repository_.path);
        // The selected pull request is invalidated by number in addition to the listings, so its
        // own entry is dropped too.
        if (self->selected_)
            self->pullRequests_.invalidate(self->repository_.path, self->selected_->number);
        UtilityTabTarget::requestSidebarRefresh(*self->environment_.defaults);
        auto reloading = self->reload(true, true);
        co_await reloading;
    });
}

} // namespace corvanta
