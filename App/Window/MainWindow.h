#pragma once

#include <QMainWindow>

namespace corvanta {

class AppDependencies;
class RootView;

// The main window: the root view as its content, titled by it. Closing it ends the window's tasks;
// it is the application's last window, so the application then quits.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppDependencies& dependencies, QWidget* parent = nullptr);

    RootView& rootView() const { return *rootView_; }

    // Brings the window back to its remembered frame, display and full screen, and records them from
    // then on. Called once, before the window is first shown.
    void restorePlacement();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    RootView* rootView_;
};

} // namespace corvanta
