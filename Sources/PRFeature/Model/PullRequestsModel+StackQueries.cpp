/*
 * Answers what can be done with the stack from state the model and its store already hold; nothing
 * here waits. The branches are ordered bottom first, so everything before a branch's position lies
 * below it, and most checks walk that part. Whether a branch has an open pull request is judged by
 * its stored listing, which means the answers change as `reload` and `prefetchStack` fill the
 * store.
 */
#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>

namespace corvanta {

namespace {

bool isOpen(const PullRequestSummary& summary) {
    return summary.state == "OPEN";
}

bool holds(const std::vector<std::string>& branches, const std::string& branch) {
    return std::find(branches.begin(), branches.end(), branch) != branches.end();
}

} // namespace

// A branch whose listing was never stored gives an empty list, so to the checks below it looks
// like a branch without pull requests.
std::vector<PullRequestSummary> PullRequestsModel::cachedBranchListing(const std::string& branch) const {
    return pullRequests_.cachedListing(repository_.path, GitHubClient::ListScope::branch(branch))
        .value_or(std::vector<PullRequestSummary>{});
}

bool PullRequestsModel::hasOpenPullRequest(const std::string& branch) const {
    auto listing = cachedBranchListing(branch);
    return std::any_of(listing.begin(), listing.end(), isOpen);
}

// Branches outside a stack, and those that already have an open pull request, can be listed at
// once. For the rest, everything below must be pushed and open: with a open and b pushed but not
// open, b passes and c does not. The bottom branch has nothing below it and passes.
bool PullRequestsModel::canList(const std::string& branch) const {
    const auto& branches = stacking_.stack.branches;
    auto position = std::find(branches.begin(), branches.end(), branch);
    if (!stacking_.stack.isStacked() || position == branches.end() || hasOpenPullRequest(branch))
        return true;
    // A branch above one that is unpushed or has no pull request would be opened against nothing.
    return std::all_of(branches.begin(), position, [&](const std::string& below) {
        return !holds(stacking_.unpushedBranches, below) && hasOpenPullRequest(below);
    });
}

// Goes from the bottom up, so it finds the lowest branch still lacking a pull request whose lower
// neighbours are all ready. It may itself be unpushed.
std::optional<std::string> PullRequestsModel::firstOpenable() const {
    for (const auto& branch : stacking_.stack.branches)
        if (canList(branch) && !hasOpenPullRequest(branch))
            return branch;
    return std::nullopt;
}

std::optional<std::string> PullRequestsModel::listedParent() const {
    auto listed = listedBranch();
    const auto& stack = stacking_.stack;
    if (!stack.isStacked() || !listed)
        return std::nullopt;
    auto parent = stack.parent(*listed);
    // The bottom branch's parent is the base, which origin/HEAD stands for.
    if (!parent || (stack.base && *parent == *stack.base))
        return std::nullopt;
    return parent;
}

// A git range of the commits the listed branch adds. In a stack of a and b, b gives "a..b" and a
// gives "origin/HEAD..a", so commits of lower branches are not counted twice.
std::optional<std::string> PullRequestsModel::listedRange() const {
    auto listed = listedBranch();
    if (!listed)
        return std::nullopt;
    return listedParent().value_or("origin/HEAD") + ".." + *listed;
}

std::optional<std::string> PullRequestsModel::unpushedBelow() const {
    auto listed = listedBranch();
    const auto& branches = stacking_.stack.branches;
    if (!stacking_.stack.isStacked() || !listed)
        return std::nullopt;
    auto position = std::find(branches.begin(), branches.end(), *listed);
    if (position == branches.end())
        return std::nullopt;
    // The reverse iterator starts one below the listed branch and goes down, so the nearest
    // obstacle is returned. For the bottom branch it equals the end at once, and the result is
    // empty.
    for (auto below = std::make_reverse_iterator(position); below != branches.rend(); ++below) {
        if (holds(stacking_.unpushedBranches, *below) || !hasOpenPullRequest(*below))
            return *below;
    }
    return std::nullopt;
}

// Paths of the worktrees whose files an agent may be changing; `restackAndPush` hands them to the
// restack operation. An item without a running session is not busy.
std::set<std::string> PullRequestsModel::busyWorktrees() const {
    std::set<std::string> busy;
    for (const auto& item : items_) {
        if (!item.session || item.session->status != SessionStatus::running)
            continue;
        auto activity = item.session->activity;
        // An agent that has not reported yet may be writing.
        if (!activity || (*activity != AgentActivity::idle && *activity != AgentActivity::done))
            busy.insert(item.worktree.path);
    }
    return busy;
}

// Returns the first obstacle from the bottom up, and for one worktree the busy agent before the
// uncommitted changes. It looks only at other worktrees that hold a branch of the stack; without
// `worktreePath_` none is exempt.
std::optional<std::string> PullRequestsModel::restackBlocker() const {
    auto busy = busyWorktrees();
    for (const auto& branch : stacking_.stack.branches) {
        auto holder = std::find_if(items_.begin(), items_.end(), [&](const WorktreeItem& item) {
            return item.worktree.branch == branch && (!worktreePath_ || item.worktree.path != *worktreePath_);
        });
        if (holder == items_.end())
            continue;
        if (busy.count(holder->worktree.path))
            return "`" + branch + "`'s agent is busy; rebase once it is idle or done";
        if (holder->isDirty)
            return "Commit or discard the changes in `" + branch + "`'s worktree first";
    }
    return std::nullopt;
}

// Unsigned tips are reason enough to restack, even when every branch is in place.
bool PullRequestsModel::canRestack() const {
    return !stacking_.stack.stackingBlocker && !restackBlocker() && !isBranchActionRunning_ &&
           (stacking_.needsRestack || !stacking_.unsignedBranches.empty());
}

// A blocked restack stands in the way only when the stack needs one; a stack in order can be
// pushed while another worktree is busy.
bool PullRequestsModel::canPushStack() const {
    return !stacking_.stack.stackingBlocker && !isBranchActionRunning_ && stacking_.needsPush &&
           stacking_.unsignedBranches.empty() && (!stacking_.needsRestack || !restackBlocker());
}

// Gives the first reason that applies, so the order matters: a stack with nothing to push says so
// before a missing signature is mentioned.
std::string PullRequestsModel::pushStackHelp() const {
    if (stacking_.stack.stackingBlocker)
        return *stacking_.stack.stackingBlocker;
    if (stacking_.needsRestack)
        if (auto blocker = restackBlocker())
            return *blocker;
    if (!stacking_.needsPush)
        return "Every branch of the stack is already pushed";
    if (stacking_.unsignedBranches.empty())
        return "Push every branch of the stack, bottom first";
    return stacking_.unsignedBranches.front() +
           "'s tip commit is not GPG signed; Rebase signs the stack before pushing";
}

// True when each branch below the listed one has an open pull request that is ready to merge. The
// bottom branch has none below and gives true; a branch outside the stack gives false.
bool PullRequestsModel::isStackBelowReady() const {
    auto listed = listedBranch();
    const auto& branches = stacking_.stack.branches;
    if (!listed)
        return false;
    auto position = std::find(branches.begin(), branches.end(), *listed);
    if (position == branches.end())
        return false;
    return std::all_of(branches.begin(), position, [&](const std::string& below) {
        auto listing = cachedBranchListing(below);
        auto open = std::find_if(listing.begin(), listing.end(), isOpen);
        if (open == listing.end())
            return false;
        // Readiness is judged by the separately stored summary, not the listing's entry. If none
        // is stored, the branch counts as not ready.
        auto summary = pullRequests_.cachedSummary(repository_.path, open->number);
        return summary && isReadyToMerge(*summary);
    });
}

bool PullRequestsModel::isStackLinked() const {
    auto listed = listedBranch();
    const auto& branches = stacking_.stack.branches;
    if (!listed)
        return false;
    auto position = std::find(branches.begin(), branches.end(), *listed);
    if (position == branches.end())
        return false;
    // Includes the listed branch itself. `position` is not the end here, so each step can be
    // dereferenced.
    for (auto branch = branches.begin(); branch <= position; ++branch) {
        auto listing = cachedBranchListing(*branch);
        bool linked = std::any_of(listing.begin(), listing.end(), [&](const PullRequestSummary& summary) {
            // Each open pull request above the bottom must be based on the branch directly
            // beneath: b's on a, c's on b. The base of the bottom one is not checked, and testing
            // for it first keeps `branch - 1` from reaching before the start.
            return isOpen(summary) && (branch == branches.begin() || summary.baseBranch == *(branch - 1));
        });
        if (!linked)
            return false;
    }
    return true;
}

} // namespace corvanta
