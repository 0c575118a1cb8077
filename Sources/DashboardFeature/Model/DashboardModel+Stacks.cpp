#include "CorvantaData/Platform/AppSettings.h"
#include "DashboardFeature/Model/DashboardModel.h"

#include <algorithm>
#include <set>
#include <utility>

namespace corvanta {

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Summaries keyed by one of their branches; a later summary with the same key replaces the earlier.
std::map<std::string, const PullRequestSummary*> keyedBy(const std::vector<PullRequestSummary>& summaries,
                                                         std::string PullRequestSummary::*branch) {
    std::map<std::string, const PullRequestSummary*> keyed;
    for (const auto& summary : summaries)
        keyed[summary.*branch] = &summary;
    return keyed;
}

// Follows `step` from `start` while it finds a pull request whose head was not seen yet, counting
// from `from`. Stops at the first repeated head, so a cycle of base branches ends.
std::int64_t walk(const PullRequestSummary& start, std::int64_t from,
                  const std::map<std::string, const PullRequestSummary*>& keyed,
                  std::string PullRequestSummary::*step) {
    std::set<std::string> visited{start.headBranch};
    auto count = from;
    const auto* current = &start;
    while (true) {
        auto found = keyed.find((*current).*step);
        if (found == keyed.end())
            return count;
        if (!visited.insert(found->second->headBranch).second)
            return count;
        ++count;
        current = found->second;
    }
}

// Sets the map's entry; whether that changed the map.
template <class Value> bool replace(std::map<std::string, Value>& map, const std::string& key, Value value) {
    auto found = map.find(key);
    if (found != map.end() && found->second == value)
        return false;
    map.insert_or_assign(key, std::move(value));
    return true;
}

} // namespace

// --- Stack standing --------------------------------------------------------------------------------

std::vector<PullRequestSummary> DashboardModel::openPullRequestsIn(const std::string& repositoryPath) const {
    std::vector<PullRequestSummary> collected;
    const auto branchPrefix = repositoryPath + "#";
    for (const auto& [key, summary] : branchPullRequests_)
        if (summary && startsWith(key, branchPrefix))
            collected.push_back(*summary);
    const auto listPrefix = "list#" + repositoryPath + "#";
    auto record = store_.snapshot();
    for (const auto& [key, listing] : record->pullRequestListsCache)
        if (startsWith(key, listPrefix))
            collected.insert(collected.end(), listing.summaries.begin(), listing.summaries.end());

    // The branch map's copy of a pull request comes first, so it is the one that counts.
    std::vector<PullRequestSummary> open;
    std::set<std::int64_t> numbers;
    for (auto& summary : collected)
        if (summary.state == "OPEN" && numbers.insert(summary.number).second)
            open.push_back(std::move(summary));
    return open;
}

std::int64_t DashboardModel::stackDepth(const WorktreeItem& item) const {
    auto open = openPullRequestsIn(item.worktree.repositoryPath);
    auto byHead = keyedBy(open, &PullRequestSummary::headBranch);
    auto own = byHead.find(item.worktree.branch);
    if (own == byHead.end())
        return 1;
    return walk(*own->second, 1, byHead, &PullRequestSummary::baseBranch);
}

std::optional<StackStanding> DashboardModel::derivedStanding(const WorktreeItem& item) const {
    auto found = derivedStacks_.find(item.worktree.path);
    if (found == derivedStacks_.end() || !found->second.isStacked())
        return std::nullopt;
    const auto& stack = found->second;
    auto place = std::find(stack.branches.begin(), stack.branches.end(), item.worktree.branch);
    if (place == stack.branches.end())
        return std::nullopt;
    return StackStanding{place - stack.branches.begin() + 1, static_cast<std::int64_t>(stack.branches.size()),
                         stack.parent(item.worktree.branch)};
}

StackStanding DashboardModel::stackStanding(const WorktreeItem& item) const {
    auto open = openPullRequestsIn(item.worktree.repositoryPath);
    auto byHead = keyedBy(open, &PullRequestSummary::headBranch);
    auto byBase = keyedBy(open, &PullRequestSummary::baseBranch);
    auto derived = derivedStanding(item);

    auto own = byHead.find(item.worktree.branch);
    if (own == byHead.end())
        return derived.value_or(StackStanding{1, 1, std::nullopt});
    const auto& pullRequest = *own->second;

    auto depth = stackDepth(item);
    // Upwards from the row's own pull request: those built on its head branch, one on another.
    auto height = walk(pullRequest, depth, byBase, &PullRequestSummary::headBranch);
    auto candidate = pullRequest.stackStanding.value_or(StackStanding{depth, height, pullRequest.baseBranch});

    // Git may know of more branches than there are pull requests; a stack of pull requests counts
    // otherwise, and a lone pull request defers to whatever git derived.
    if (derived && candidate.height < derived->height)
        return *derived;
    if (candidate.height > 1)
        return candidate;
    return derived.value_or(candidate);
}

// --- Branch stack refresh --------------------------------------------------------------------------

QCoro::Task<> DashboardModel::refreshStacks(const std::vector<RepositoryGroup>& groups) {
    std::optional<std::string> selectedRepository;
    if (selection_)
        selectedRepository = selection_->worktree.repositoryPath;

    const auto started = now();
    // Pointers first, and only the rows taken are copied.
    std::vector<const Worktree*> selected;
    std::vector<const Worktree*> others;
    for (const auto& group : groups)
        for (const auto& item : group.items) {
            if (item.worktree.isHostDirectory || item.isPlaceholder())
                continue;
            auto next = nextStackDerivation_.find(item.worktree.path);
            if (next != nextStackDerivation_.end() && started < next->second)
                continue;
            auto& part =
                selectedRepository && item.worktree.repositoryPath == *selectedRepository ? selected : others;
            part.push_back(&item.worktree);
        }
    std::vector<Worktree> taken;
    for (const auto* part : {&selected, &others})
        for (const auto* worktree : *part)
            if (taken.size() < stacksPerPass)
                taken.push_back(*worktree);
    if (taken.empty())
        co_return;

    // One worker per row; the model resumes once the last of them has answered.
    using Answer = detail::Outcome<BranchStack>;
    std::vector<QFuture<Answer>> answers;
    const auto stacks = service_.branchOperations().stacks();
    for (const auto& worktree : taken)
        answers.push_back(detail::startOnWorker([stacks, worktree] { return stacks.stack(worktree); }));
    auto arrival = identity_.suspend([this, answers](std::function<void()> resume) {
        auto remaining = std::make_shared<std::size_t>(answers.size());
        for (const auto& answer : answers) {
            // Children of the model: gone with it, and then the waiting code is never resumed.
            auto* watcher = new QFutureWatcher<Answer>(this);
            connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, remaining, resume] {
                watcher->deleteLater();
                if (--*remaining == 0)
                    resume();
            });
            watcher->setFuture(answer);
        }
    });
    co_await arrival;

    // Applied together, so a pass never shows half its results.
    const auto interval = AppSettings::stackInterval(*environment_.defaults);
    const auto stored = now();
    const double battery = isOnBattery() ? 5 : 1;
    // In place, not through copies of the whole maps: each signals once, and only when it changed.
    bool stacksChanged = false;
    bool dueChanged = false;
    for (std::size_t index = 0; index < taken.size(); ++index) {
        auto answer = answers[index].result();
        // The derivation does not fail; should it throw all the same, the row stays due.
        if (answer.error)
            continue;
        const auto& path = taken[index].path;
        const auto delay = (answer.value->isStacked() ? interval : 60 * interval) * battery;
        stacksChanged = replace(derivedStacks_, path, std::move(*answer.value)) || stacksChanged;
        dueChanged = replace(nextStackDerivation_, path, stored.adding(delay)) || dueChanged;
    }
    if (stacksChanged)
        emit derivedStacksChanged();
    if (dueChanged)
        emit nextStackDerivationChanged();
}

} // namespace corvanta
