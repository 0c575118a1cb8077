// The window's side of the utility pane: the shell state's changes, whether the pane is shown, and
// the window's visibility.

#include "CorvantaDomain/Terminal/PaneLayout.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Utility/UtilityPane.h"
#include "Window/RootView.h"

namespace corvanta {

namespace {

// Started by the window and not tied to it: it runs to its end even if the window closes.
QCoro::Task<> refreshReadingPanes(DashboardModel& dashboard) {
    auto refreshing = dashboard.refresh(std::nullopt, true);
    co_await refreshing;
}

} // namespace

bool RootView::showsUtilityNow() const {
    return PaneLayout::fitted(windowWidth_, sidebarWidth(), utilityPaneWidth(), showsUtilityPane())
        .showsUtility;
}

void RootView::changeShells(const std::function<void(ShellTabs&)>& change) {
    auto changed = shells;
    change(changed);
    if (changed == shells) {
        utilityView_->refresh();
        return;
    }
    shells = std::move(changed);
    utilityView_->refresh();
    emit shellsChanged();
}

void RootView::windowVisibilityChanged(bool isVisible) {
    const bool wasVisible = dashboard_.isWindowVisible();
    dashboard_.setWindowVisible(isVisible);
    if (isVisible && !wasVisible)
        refreshReadingPanes(dashboard_);
}

} // namespace corvanta
