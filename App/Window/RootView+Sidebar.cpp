/*
 * Builds the sidebar's list and supplies the callbacks through which its rows act. Most callbacks
 * forward straight to the dashboard model, while deleting and cleaning up run as window tasks
 * because they are awaited. The popover callbacks create a new widget at each call and return it
 * to the list. Full-screen state is held by the window and passed on to the list, both when it is
 * built and at later changes.
 */
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/Confirmations/PendingForceDelete.h"
#include "DashboardFeature/Sidebar/DashboardView.h"
#include "DashboardFeature/Sidebar/Menus/BranchSwitchPopover.h"
#include "DashboardFeature/Sidebar/Menus/StackPopover.h"
#include "Shell/AppDependencies.h"
#include "Window/RootView.h"

#include <QPointer>
#include <QVBoxLayout>

namespace corvanta {

// The sidebar list over the dashboard model, with the window's answers to its rows' actions.
void RootView::buildSidebar() {
    // Bound to a local reference so that callbacks needing only the model capture it and not the
    // window.
    auto& dashboard = *dependencies_.dashboard;
    SidebarActions actions;
    actions.select = [&dashboard](const WorktreeItem& item) { dashboard.select(item); };
    actions.selectMainCheckout = [&dashboard](const Repository& repository) {
        dashboard.selectMainCheckout(repository);
    };
    actions.feedbackStatus = [&dashboard](const WorktreeItem& item) {
        return dashboard.feedbackStatus(item);
    };
    actions.pullRequest = [&dashboard](const WorktreeItem& item) { return dashboard.pullRequest(item); };
    actions.openLink = [this](const QUrl& url) { return dependencies_.linkOpener.handle(url); };
    // Both run as window tasks: a deletion goes on after the list has gone, while the answer of a
    // clean-up reaches the list only while the window is still there.
    actions.deleteItem = [this, &dashboard](const WorktreeItem& item) {
        // The row is captured by value, since the list's reference may be gone before the deletion
        // ends. The stop token is left unnamed because a stop request is not acted on here.
        tasks_.start([&dashboard, item](std::stop_token) -> QCoro::Task<> {
            auto deleting = dashboard.deleteItem(item);
            co_await deleting;
        });
    };
    actions.cleanUp = [this, &dashboard](const WorktreeItem& item,
                                         std::function<void(std::optional<CleanupRefusal>)> answered) {
        tasks_.start([&dashboard, item, answered](std::stop_token stop) -> QCoro::Task<> {
            auto cleaning = dashboard.cleanUp(item);
            auto refusal = co_await cleaning;
            // Checked after the await, as the window may have closed meanwhile; the clean-up has
            // finished by then and only its answer is dropped.
            if (!stop.stop_requested())
                answered(refusal);
        });
    };
    actions.readDeleteFacts = [git = dependencies_.git](const WorktreeItem& item) {
        return readDeleteFacts(git, item);
    };
    actions.stackStanding = [&dashboard](const WorktreeItem& item) { return dashboard.stackStanding(item); };
    // A create attempt that has ended closes the popover's window, unless the user closed it first.
    actions.stackPopover = [&dashboard, &defaults = dependencies_.observableDefaults->store()](
                               const WorktreeItem& item, std::function<void()> finished) -> QWidget* {
        // The callback has to be handed to the popover's constructor, before there is a pointer to
        // capture. It therefore shares a slot that is filled once the popover exists.
        auto shown = std::make_shared<QPointer<QWidget>>();
        auto* popover = new StackPopover(
            item, dashboard,
            [finished, shown] {
                finished();
                // The QPointer is read after finished() has run, so a popover destroyed by then
                // reads as null and no window is closed through it.
                if (*shown)
                    (*shown)->window()->close();
            },
            defaults);
        *shown = popover;
        return popover;
    };
    actions.branchSwitchPopover = [this, &dashboard](const WorktreeItem& item,
                                                     std::function<void()> finished) {
        // Here finished is passed on as it is, so unlike the stack popover no window is closed by
        // this callback.
        return new BranchSwitchPopover(item, dashboard, std::move(finished), store());
    };
    sidebarList_ = new DashboardView(
        dashboard, *dependencies_.observableDefaults, *dependencies_.avatars, std::move(actions),
        QString::fromStdString(WorkspacePaths::Account::running().homeDirectory), isFullScreen_, sidebar_);
    // A widget accepts only one layout, so buildSidebar is to run once for a given sidebar_.
    auto* layout = new QVBoxLayout(sidebar_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sidebarList_);
}

// The value is kept even when there is no list yet; buildSidebar then passes it to the
// constructor.
void RootView::setFullScreen(bool value) {
    isFullScreen_ = value;
    if (sidebarList_)
        sidebarList_->setFullScreen(value);
}

} // namespace corvanta
