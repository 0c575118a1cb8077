#include "Intents/IntentClient.h"
#include "Shell/CorvantaApp.h"
#include "System/QuitSignals.h"

#include <QApplication>
#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (corvanta::isIntentCommand(arguments)) {
        // The command line asks the running instance; it opens no window, settings or state.
        QCoreApplication application(argc, argv);
        return corvanta::runIntentClient(arguments, corvanta::AppEnvironment::processVariables(), std::cout,
                                         std::cerr);
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvanta"));
    const auto environment =
        corvanta::AppEnvironment::current(QApplication::applicationDirPath().toStdString());
    corvanta::CorvantaApp corvanta(environment);
    // Log-out, shutdown or `kill` end the application as File ▸ Quit does.
    corvanta::QuitSignals quitSignals([] { corvanta::CorvantaApp::quit(); });
    corvanta.showMainWindow();
    return QApplication::exec();
}
