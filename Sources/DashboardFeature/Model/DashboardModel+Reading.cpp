#include "CorvantaDomain/Repositories/RefreshCadence.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "DashboardFeature/Model/DashboardModel.h"

#include <algorithm>
#include <type_traits>

namespace corvanta {

namespace {

// The one row `merged` adds, against the rows shown now, to the repository of a selected launch
// placeholder that it no longer lists: the launch's new worktree. None where that is not one row.
std::optional<WorktreeItem> placeholderSuccessor(const std::optional<WorktreeItem>& selection,
                                                 const std::vector<RepositoryGroup>& shown,
                                                 const std::vector<RepositoryGroup>& merged) {
    if (!selection || !selection->isPlaceholder())
        return std::nullopt;
    auto groupOf = [&](const std::vector<RepositoryGroup>& groups) -> const RepositoryGroup* {
        auto found = std::ranges::find(groups, selection->worktree.repositoryPath,
                                       [](const RepositoryGroup& group) { return group.repository.path; });
        return found == groups.end() ? nullptr : &*found;
    };
    const auto* before = groupOf(shown);
    const auto* after = groupOf(merged);
    if (!before || !after)
        return std::nullopt;
    auto lists = [](const RepositoryGroup& group, const std::string& path) {
        return std::ranges::any_of(group.items,
                                   [&](const WorktreeItem& item) { return item.worktree.path == path; });
    };
    if (lists(*after, selection->worktree.path))
        return std::nullopt;
    std::optional<WorktreeItem> added;
    for (const auto& item : after->items) {
        if (lists(*before, item.worktree.path))
            continue;
        if (added)
            return std::nullopt;
        added = item;
    }
    return added;
}

} // namespace

// A reading's answer moves from its worker to the main thread only if moving it cannot throw.
static_assert(std::is_nothrow_move_constructible_v<OverviewReading::Overview>);

QCoro::Task<> DashboardModel::performRefresh() {
    // 1. The wishes made so far belong to this pass; later ones to the next.
    auto forced = pendingForces_;
    setPendingForces({});

    // 2. Panes are read when asked for, never read, or last read a while ago.
    auto started = now();
    bool readingPanes = pendingPaneRead_ || RefreshCadence::panesDue(panesReadAt_, started, isOnBattery());
    setPendingPaneRead(false);
    if (readingPanes)
        setPanesReadAt(started);

    // 3-4. Git is read again for the chosen repositories; the others keep the rows shown now.
    auto scope = gitReadScope(forced);
    // The reading keeps the rows of the repositories it does not read again: only those are copied.
    std::vector<RepositoryGroup> kept;
    for (const auto& group : groups_)
        if (!scope.includes(group.repository.path))
            kept.push_back(group);
    auto reading = offMain([overview = environment_.overview, scope, kept = std::move(kept), readingPanes] {
        return overview(scope, kept, readingPanes);
    });
    auto fresh = co_await reading;

    // 5-8. Launches and deletions may have changed the rows and failures meanwhile: the values of now.
    std::set<std::string> failed;
    for (const auto& [path, failure] : launchFailures_)
        failed.insert(path);
    auto merged = retainingLostRows(groups_, std::move(fresh.groups), failed);
    notifyChanges(groups_, merged);
    // Not once the user has moved on to the new-session form or the finder.
    const auto successor = showsNewSession_ || showsRepositoryFinder_
                               ? std::nullopt
                               : placeholderSuccessor(selection_, groups_, merged);
    // Most passes find the rows as they were: compared here, they are not copied to learn that.
    if (merged != groups_)
        setGroups(merged);
    watchAgentStates(merged);

    // 9-12.
    fixSelection(merged);
    // A launch's placeholder gives way to its new worktree's row: the selection goes with it, so the
    // row stays highlighted and its panes show the worktree. Otherwise it waits for the launch's end.
    if (successor)
        setSelection(successor);
    setHasRestoredSelection(true);
    setHasLoaded(true);
    setAwaitedSessions({});

    // 13-18.
    // Built only when the rows or their stacks changed since this pass's last snapshot; the store
    // would skip the unchanged write anyway, but only after the snapshot was built and compared.
    if (cachedSidebarVersion_ != sidebarVersion_) {
        cacheSidebar(merged);
        cachedSidebarVersion_ = sidebarVersion_;
    }
    auto loads = readPaneLoads();
    co_await loads;
    auto origins = readConfiguredOrigins();
    co_await origins;
    auto stacks = refreshStacks(merged);
    co_await stacks;
    auto pullRequests = refreshStalePullRequests(forced);
    co_await pullRequests;
    auto automation = refreshPullRequestAutomation(groups_);
    if (co_await automation)
        UtilityTabTarget::pullRequestCacheChanged(*environment_.defaults);
    notifyFeedbackChanges();
}

void DashboardModel::fixSelection(const std::vector<RepositoryGroup>& merged) {
    auto rowAt = [&](const std::string& path) -> std::optional<WorktreeItem> {
        for (const auto& group : merged)
            for (const auto& item : group.items)
                if (item.worktree.path == path)
                    return item;
        return std::nullopt;
    };
    if (!selection_) {
        if (hasRestoredSelection_)
            return;
        auto saved = environment_.defaults->string(SessionService::selectedWorktreeKey);
        if (!saved)
            return;
        if (auto row = rowAt(*saved))
            setSelection(std::move(row));
        return;
    }
    if (auto row = rowAt(selection_->worktree.path)) {
        setSelection(std::move(row));
        return;
    }
    if (!selection_->isPlaceholder())
        setSelection(std::nullopt);
}

QCoro::Task<> DashboardModel::readPaneLoads() {
    auto started = now();
    if (started.secondsSince(paneLoadsReadAt_) < RefreshCadence::paneLoadSeconds(isOnBattery()))
        co_return;
    setPaneLoadsReadAt(started);
    auto reading = offMain([service = service_] { return service.paneLoads(); });
    auto loads = co_await reading;
    // An identical answer disturbs no observer: the setter compares.
    setPaneLoads(std::move(loads));
}

} // namespace corvanta
