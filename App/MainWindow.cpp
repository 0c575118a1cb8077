/*
 * Gives the main window its title and its initial size.
 */
#include "MainWindow.h"

namespace corvanta {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Corvanta"));
    resize(1200, 800);
}

} // namespace corvanta
