/*
 * Connects the window to the handler of system events such as sleep and wake. The handler gets
 * callbacks that read live work, resume killed sessions and drop a worktree's browser, plus a
 * pointer to the window's own sleep snapshot. Changes in the dashboard's groups or in the shells
 * make it look at live work again.
 */
#include "DashboardFeature/Model/DashboardModel.h"
#include "SessionFeature/Browser/BrowserPanes.h"
#include "Shell/AppDependencies.h"
#include "System/WindowSystemEvents.h"
#include "Window/RootView.h"

namespace corvanta {

void RootView::startSystemEvents() {
    WindowSystemEvents::Window window;
    window.hasLiveWork = [this] { return !shells.isEmpty() || !runningWorktreePaths().empty(); };
    window.runningWorktreePaths = [this] { return runningWorktreePaths(); };
    window.sessionsBeforeSleep = &sessionsBeforeSleep;
    window.resumeKilled = [this](std::set<std::string> snapshot) {
        // When resumeAfterWake is set it takes the snapshot over, and resumeKilled is not called.
        if (resumeAfterWake) {
            resumeAfterWake(std::move(snapshot));
            return;
        }
        // Runs to its end on its own, one worktree at a time.
        resumeKilled(std::move(snapshot));
    };
    window.closeBrowser = [this](const std::string& path) {
        // The page goes with the worktree's browser layer; its record goes with it.
        visitedBrowsers.erase(path);
        BrowserPanes::shared().remove(path);
    };
    // runDueSchedules is tested at each call, so it may be set after this point.
    auto runDue = [&dependencies = dependencies_] {
        if (dependencies.runDueSchedules)
            dependencies.runDueSchedules();
    };
    systemEvents_ = new WindowSystemEvents(*dependencies_.system, *dependencies_.observableDefaults,
                                           dependencies_.completionSound, runDue, std::move(window), this);
    // Both signals are needed because hasLiveWork depends on shells and on running worktrees.
    connect(&dashboard_, &DashboardModel::groupsChanged, systemEvents_, &WindowSystemEvents::liveWorkChanged);
    connect(this, &RootView::shellsChanged, systemEvents_, &WindowSystemEvents::liveWorkChanged);
}

// Does nothing until startSystemEvents has created the handler.
void RootView::liveWorkChanged() {
    if (systemEvents_)
        systemEvents_->liveWorkChanged();
}

} // namespace corvanta
