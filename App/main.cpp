#include "Intents/IntentClient.h"
#include "Intents/IntentEntry.h"
#include "Intents/WindowActivation.h"
#include "Shell/AppDependencies.h"
#include "Shell/CorvantaApp.h"
#include "TerminalUI/Status/ErrorLog.h"
#include "Window/MainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (corvanta::isIntentCommand(arguments)) {
        // The command line asks the running instance; it opens no window, settings or state.
        QCoreApplication application(argc, argv);
        return corvanta::runIntentClient(arguments, corvanta::AppEnvironment::processVariables(), std::cout,
                                         std::cerr);
    }
    // The browser panes' web engine shares OpenGL contexts with the application from its start.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvanta"));
    const auto environment =
        corvanta::AppEnvironment::current(QApplication::applicationDirPath().toStdString());
    corvanta::CorvantaApp corvanta(environment);
    auto& window = corvanta.mainWindow();
    auto intents = corvanta::startIntentServer(
        environment, corvanta::ErrorLog::shared(),
        {corvanta.dependencies().dashboard.get(), corvanta.dependencies().defaults.get(),
         [&window](const std::string& token) { corvanta::activate(window, token); }});
    corvanta.mainWindow().restorePlacement();
    corvanta.mainWindow().show();
    return QApplication::exec();
}
