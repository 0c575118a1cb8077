#include "CorvantaData/Platform/NetworkMonitor.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Shell/AppDependencies.h"
#include "Utility/WindowVisibilityWatch.h"
#include "Window/RootView.h"
#include "Window/TabMemoryText.h"

#include <QShowEvent>
#include <QWindow>
#include <utility>

namespace corvanta {

namespace {

// Started by an observer and not tied to the window: it runs to its end even if the window closes.
QCoro::Task<> refreshSelected(DashboardModel& dashboard) {
    auto refreshing = dashboard.refreshSelected();
    co_await refreshing;
}

} // namespace

void RootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!hasAppeared_) {
        hasAppeared_ = true;
        appear();
    } else if (tasks_.renew()) {
        // Closed, then shown again without a restart: the tasks the close stopped run again. Before
        // the first reading the follower of edit requests is still to start, once the rows are listed.
        if (dashboard_.hasLoaded())
            startWaitingEdits();
        // A resume the close stopped clears its row's mark no more: the row shows what it is.
        if (std::exchange(resumingIn, std::nullopt))
            refreshDetail();
    } else {
        return;
    }
    tasks_.start([&dashboard = dashboard_](std::stop_token stop) -> QCoro::Task<> {
        auto loop = dashboard.poll(stop);
        co_await loop;
    });
    tasks_.start([&network = dependencies_.network, &status = dependencies_.serviceStatus,
                  &dashboard = dashboard_](std::stop_token stop) {
        return watchNetwork(network, status, dashboard, stop);
    });
}

// Once, at the first showing; the reading loop and the network watch start with every showing.
void RootView::appear() {
    // The observers take the values found now as their baseline: only later changes act.
    observeRequests();
    startSystemEvents();
    restoreWindowState();
    if (auto* handle = window()->windowHandle())
        new WindowVisibilityWatch(*handle, [this](bool isVisible) { windowVisibilityChanged(isVisible); });
}

void RootView::restoreWindowState() {
    // A focus request left over from the previous run is forgotten. A counter already at 0 is not
    // written again: nothing would change but the settings file's write.
    auto reset = [this](const std::string& key) {
        if (store().object(key) != UserDefaults::Value(0))
            store().set(key, 0);
    };
    reset(finderFocusRequestKey);
    for (const auto& key : finderFocusRoleKeys())
        reset(key);
    rememberedTabs_ = TabMemoryText::decodeTabs(worktreeTabs());
    centreEditors_ = TabMemoryText::decodeLines(centreEditorLines());
}

QCoro::Task<> RootView::watchNetwork(NetworkMonitor& network, ServiceStatus& status,
                                     DashboardModel& dashboard, std::stop_token stop) {
    auto stream = std::make_shared<NetworkChangeStream>(network.changes());
    while (!stop.stop_requested()) {
        auto waiting = offMainThread([stream, stop] { return stream->next(stop); });
        auto change = co_await waiting;
        if (!change || stop.stop_requested())
            break;
        status.networkChanged(*change);
        if (*change) {
            auto refreshing = dashboard.refresh(std::nullopt, true);
            co_await refreshing;
        }
    }
    stream->cancel();
}

void RootView::observeRequests() {
    auto& observed = *dependencies_.observableDefaults;
    observed.onChange(resizePanesRequestKey, this, [this] { evenPanes(windowWidth_); });
    observed.onChange(dashboardRefreshRequestKey, this, [this] { refreshSelected(dashboard_); });
    observed.onChange(pullRequestCacheRequestKey, this, [this] {
        dashboard_.setPullRequestCacheGeneration(dashboard_.pullRequestCacheGeneration() + 1);
    });
    observed.onChange(newShellRequestKey, this, [this] {
        // Not remembered for a later selection.
        if (const auto& selection = dashboard_.selection())
            changeShells([path = selection->worktree.path](ShellTabs& tabs) { tabs.open(path); });
    });
    lastWorktreePaths_ = dashboard_.worktreePaths();
    connect(&dashboard_, &DashboardModel::groupsChanged, this, &RootView::worktreePathsChanged);
    observeEditorRequests();
}

void RootView::worktreePathsChanged() {
    auto paths = dashboard_.worktreePaths();
    if (paths == lastWorktreePaths_)
        return;
    lastWorktreePaths_ = paths;
    std::set<std::string> visited;
    for (const auto& path : visitedBrowsers)
        if (paths.count(path))
            visited.insert(path);
    visitedBrowsers = std::move(visited);
    // The utility pane follows: gone worktrees lose their shells and their browser pages.
    changeShells([&paths](ShellTabs& tabs) { tabs.keep(paths); });
    std::set<std::string> editors;
    for (const auto& path : centreEditors_)
        if (paths.count(path))
            editors.insert(path);
    if (editors != centreEditors_)
        setCentreEditorPaths(std::move(editors));
}

} // namespace corvanta
