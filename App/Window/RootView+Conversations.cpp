// The conversations lists of the centre column: every conversation of a row's repository (on its main
// checkout), or of one worktree, with the window's answers to their commands.

#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "SessionFeature/Conversations/RepositorySessionsView.h"
#include "Shell/AppDependencies.h"
#include "Utility/UtilityPane.h"
#include "Window/RootView.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The page under 30 points of space, as the centre column shows it.
QWidget* paddedPage(RepositorySessionsView* page) {
    auto* layer = new QWidget;
    layer->setObjectName(QStringLiteral("conversations"));
    auto* column = new QVBoxLayout(layer);
    column->setContentsMargins(0, 30, 0, 0);
    column->setSpacing(0);
    page->setParent(layer);
    column->addWidget(page);
    return layer;
}

} // namespace

RepositorySessionsView* RootView::conversationsPage(const WorktreeItem& row, bool repositoryScope) {
    const auto path = row.worktree.path;
    QPointer<RootView> self(this);
    RepositorySessionsView::Actions actions;
    if (repositoryScope)
        actions.onWorktreeFocus = [self](std::optional<std::string> focused) {
            if (!self)
                return;
            self->conversationWorktreePath = std::move(focused);
            if (self->utilityView_)
                self->utilityView_->refresh();
        };
    // Both replace the column's pane, this page with it: not from inside the page's own click.
    actions.onNewSession = [self, path] {
        QTimer::singleShot(0, self, [self, path] {
            if (!self)
                return;
            self->startingIn.insert(path);
            self->refreshDetail();
        });
    };
    actions.onOpenEditor = [self, path] {
        QTimer::singleShot(0, self, [self, path] {
            if (!self)
                return;
            auto paths = self->centreEditorPaths();
            paths.insert(path);
            self->setCentreEditorPaths(std::move(paths));
        });
    };
    auto* dashboard = &dashboard_;
    if (repositoryScope)
        actions.onResumed = [dashboard]() -> QCoro::Task<> {
            // The dashboard lives as long as the application; the page may not.
            auto refreshing = dashboard->refresh(std::nullopt, true);
            co_await refreshing;
        };
    else
        actions.onResumed = [self, path]() -> QCoro::Task<> {
            if (!self)
                co_return;
            auto waiting = self->sessionStarted(path);
            co_await waiting;
        };
    auto* opener = &dependencies_.linkOpener;
    actions.onLink = [opener](const QUrl& url) { opener->handle(url); };
    Repository repository{row.worktree.repositoryName, row.worktree.repositoryPath};
    auto* page =
        new RepositorySessionsView(std::move(repository), dependencies_.service,
                                   repositoryScope ? std::nullopt : std::optional<std::string>(path),
                                   dashboard_.launchProgress(), std::move(actions), dependencies_.errorLog);
    page->setObjectName(
        QString::fromLatin1(repositoryScope ? "repositoryConversations" : "worktreeConversations"));
    page->setFontSettings(*dependencies_.observableDefaults);
    return page;
}

QWidget* RootView::repositoryConversations(const WorktreeItem& row) {
    return paddedPage(conversationsPage(row, true));
}

QWidget* RootView::worktreeConversations(const WorktreeItem& row) {
    return paddedPage(conversationsPage(row, false));
}

} // namespace corvanta
