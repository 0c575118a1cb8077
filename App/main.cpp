#include "Shell/CorvantaApp.h"
#include "Window/MainWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The browser panes' web engine shares OpenGL contexts with the application from its start.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvanta"));
    corvanta::CorvantaApp corvanta(
        corvanta::AppEnvironment::current(QApplication::applicationDirPath().toStdString()));
    corvanta.mainWindow().restorePlacement();
    corvanta.mainWindow().show();
    return QApplication::exec();
}
