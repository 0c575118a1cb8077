#pragma once

#include <QMainWindow>

namespace corvanta {

// The application's single main window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace corvanta
