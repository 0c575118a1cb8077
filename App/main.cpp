#include <QApplication>

#include "MainWindow.h"

int main(int argc, char** argv) {
    // The browser panes' web engine shares OpenGL contexts with the application from its start.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvanta"));
    QApplication::setQuitOnLastWindowClosed(true);
    corvanta::MainWindow window;
    window.show();
    return QApplication::exec();
}
