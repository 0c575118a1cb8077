/*
 * Wraps the root view in a top-level window and joins it to the title, the placement and the
 * closing. The title is rebuilt from the root view's title and the badge count whenever either
 * changes.
 */
#include "Window/MainWindow.h"

#include "Shell/AppDependencies.h"
#include "Shell/WindowBadge.h"
#include "System/WindowConfigurator.h"
#include "Window/RootView.h"

#include <QCloseEvent>

namespace corvanta {

MainWindow::MainWindow(AppDependencies& dependencies, QWidget* parent)
    : QMainWindow(parent), rootView_(new RootView(dependencies, this)) {
    setObjectName(QStringLiteral("mainWindow"));
    setCentralWidget(rootView_);
    auto badge = dependencies.badge;
    auto updateTitle = [this, badge] {
        setWindowTitle(WindowBadge::badgedTitle(rootView_->title(), badge->count()));
    };
    updateTitle();
    connect(rootView_, &RootView::titleChanged, this, updateTitle);
    connect(badge.get(), &WindowBadge::countChanged, this, updateTitle);
    resize(1200, 800);
}

void MainWindow::restorePlacement() {
    auto& dependencies = rootView_->dependencies();
    auto* root = rootView_;
    // Visibility and full-screen changes are passed straight to the root view; this window keeps
    // no copy of them.
    new WindowConfigurator(
        this, *dependencies.defaults, [root](bool visible) { root->windowVisibilityChanged(visible); },
        [root](WindowConfigurator::Placement placement) { root->setFullScreen(placement.isFullScreen); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The base class handles the event first, so a refused close leaves the tasks running.
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        rootView_->endTasks();
}

} // namespace corvanta
