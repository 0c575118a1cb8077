#include "Window/MainWindow.h"

#include "Window/RootView.h"

#include <QCloseEvent>

namespace corvanta {

MainWindow::MainWindow(AppDependencies& dependencies, QWidget* parent)
    : QMainWindow(parent), rootView_(new RootView(dependencies, this)) {
    setObjectName(QStringLiteral("mainWindow"));
    setCentralWidget(rootView_);
    setWindowTitle(rootView_->title());
    connect(rootView_, &RootView::titleChanged, this, &QWidget::setWindowTitle);
    resize(1200, 800);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        rootView_->endTasks();
}

} // namespace corvanta
