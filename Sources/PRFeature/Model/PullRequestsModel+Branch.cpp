#include "PRFeature/Model/DetachedTask.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>

namespace corvanta {

std::optional<Worktree> PullRequestsModel::worktree(const std::optional<std::string>& branch) const {
    auto item = branchItem();
    if (!item)
        return std::nullopt;
    if (!branch || branch->empty() || *branch == item->worktree.branch)
        return item->worktree;
    // Another branch of the stack, worked on in the same folder.
    auto on = item->worktree;
    on.branch = *branch;
    on.isHostDirectory = false;
    return on;
}

bool PullRequestsModel::isGuardedDefaultBranch() const {
    auto listed = listedBranch();
    return listed && defaultBranch_ && *listed == *defaultBranch_ && !acceptsDefaultPushes_;
}

QCoro::Task<> PullRequestsModel::refreshWorktreeFacts(Worktree argument) {
    auto self = shared_from_this();
    {
        auto loading = self->loadStack();
        co_await loading;
    }
    std::int64_t generation = 0;
    self->modifyStacking([&](StackWork& work) { generation = ++work.factsGeneration; });

    // Evaluated before each read: the listed branch may change while an earlier read runs.
    auto target = [&] { return self->worktree(self->listedBranch()).value_or(argument); };
    // Copies: the operations may be rebound while a read runs.
    auto operations = self->operations_;
    {
        auto naming = operations.nameFork(target());
        co_await naming; // the service keeps the answer for its push
    }
    auto signing = operations.checkTipSigned(target());
    bool isSigned = co_await signing;
    auto tipping = operations.fetchTipCommit(target());
    std::optional<std::string> tip = co_await tipping;
    auto needing = operations.fetchRebaseNeed(target());
    RebaseNeed need = co_await needing;
    auto templating = operations.fetchTemplate(argument.path);
    std::optional<std::string> pullRequestTemplate = co_await templating;
    auto branching = operations.fetchCurrentBranch(argument.path);
    std::optional<std::string> current = co_await branching;
    auto labels = self->availableLabels_;
    if (labels.empty()) {
        auto labelling = operations.fetchLabels();
        labels = co_await labelling;
    }

    // A later refresh started meanwhile: its reads are the current ones.
    if (self->stacking_.factsGeneration != generation)
        co_return;

    self->setTipSignature(isSigned ? TipSignature::signed_ : TipSignature::unsigned_);
    if (self->pushedTip_ && tip) {
        auto pushedBranch = self->listedBranch().value_or(argument.branch);
        if (self->pushedTip_->branch == pushedBranch && self->pushedTip_->commit != *tip)
            self->setPushedTip(std::nullopt);
    }
    self->setRebaseNeed(need);
    self->setAvailableLabels(std::move(labels));
    self->setHasTemplate(pullRequestTemplate.has_value());
    self->setOriginalTemplate(pullRequestTemplate.value_or(""));
    // A template the user edited, or one restored from a draft, stays.
    if (self->prTemplate_.empty())
        self->setPrTemplate(self->originalTemplate_);

    {
        auto prefilling = self->prefillFromSingleCommit(argument);
        co_await prefilling;
    }
    if (current)
        self->setCurrentBranch(std::move(current));
}

void PullRequestsModel::reverifyBranchFacts(const std::vector<WorktreeItem>& previous) {
    auto item = branchItem();
    if (!item)
        return;
    auto before = std::find_if(previous.begin(), previous.end(), [&](const WorktreeItem& candidate) {
        return candidate.worktree.path == item->worktree.path;
    });
    // Only a new commit, an amend or rebase moving the count, or a change of the dirty flag can
    // change the tip or what a push needs.
    if (before != previous.end() && before->aheadOfUpstream == item->aheadOfUpstream &&
        before->isDirty == item->isDirty)
        return;
    setTipSignature(TipSignature::unread);
    startDetached([self = shared_from_this(), staleWorktree = item->worktree] {
        return self->refreshWorktreeFacts(staleWorktree);
    });
}

void PullRequestsModel::recordFinished(BranchOutcome outcome, const std::string& branch) {
    setFinished(Finished{{outcome}, branch});
    setStatus(std::nullopt);
}

std::optional<std::string> PullRequestsModel::rebaseDoneTitle() const {
    auto listed = listedBranch();
    if (!finished_ || !listed || *listed != finished_->branch)
        return std::nullopt;
    if (finished_->outcomes.count(BranchOutcome::rebased))
        return "Rebased";
    if (finished_->outcomes.count(BranchOutcome::signed_))
        return "Signed";
    return std::nullopt;
}

std::optional<std::string> PullRequestsModel::pushDoneTitle() const {
    auto listed = listedBranch();
    if (!finished_ || !listed || *listed != finished_->branch)
        return std::nullopt;
    if (finished_->outcomes.count(BranchOutcome::pushed))
        return "Pushed";
    return std::nullopt;
}

} // namespace corvanta
