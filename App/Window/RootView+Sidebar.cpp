#include "CorvantaData/Platform/WorkspacePaths.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/DashboardView.h"
#include "DashboardFeature/Sidebar/PendingForceDelete.h"
#include "Shell/AppDependencies.h"
#include "Window/RootView.h"

#include <QVBoxLayout>

namespace corvanta {

// The sidebar list over the dashboard model. Deleting and cleaning up rows, the pull-request badge and
// the stack standing arrive with the model's row actions; until then the list offers nothing for them.
void RootView::buildSidebar() {
    auto& dashboard = *dependencies_.dashboard;
    SidebarActions actions;
    actions.select = [&dashboard](const WorktreeItem& item) { dashboard.select(item); };
    actions.selectMainCheckout = [&dashboard](const Repository& repository) {
        dashboard.selectMainCheckout(repository);
    };
    actions.feedbackStatus = [&dashboard](const WorktreeItem& item) {
        return dashboard.feedbackStatus(item);
    };
    actions.readDeleteFacts = [git = dependencies_.git](const WorktreeItem& item) {
        return readDeleteFacts(git, item);
    };
    sidebarList_ = new DashboardView(
        dashboard, *dependencies_.observableDefaults, *dependencies_.avatars, std::move(actions),
        QString::fromStdString(WorkspacePaths::Account::running().homeDirectory), false, sidebar_);
    auto* layout = new QVBoxLayout(sidebar_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sidebarList_);
}

} // namespace corvanta
