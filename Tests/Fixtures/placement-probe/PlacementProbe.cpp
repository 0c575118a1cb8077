// A window with the placement of the main window, for tests that run it on a real X server with a
// window manager. It reads commands from its input and reports on its output, one line each:
//   in:  "move X Y W H" (a new client frame), "state", "screens", "quit"
//   out: "placed X Y W H DISPLAY", "state X Y W H DISPLAY", "screen X Y W H DISPLAY" (each screen,
//        the primary first), "frame TEXT" (each write of the frame)
// The settings file is the first argument.

#include "CorvantaData/Platform/FileUserDefaults.h"
#include "System/DisplayIdentity.h"
#include "System/WindowConfigurator.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace corvanta;

namespace {

void say(const std::string& line) {
    std::cout << line << std::endl;
}

std::string describe(const QWidget& window) {
    auto frame = window.geometry();
    auto* screen = window.windowHandle() ? window.windowHandle()->screen() : window.screen();
    return std::to_string(frame.x()) + " " + std::to_string(frame.y()) + " " + std::to_string(frame.width()) +
           " " + std::to_string(frame.height()) + " " + DisplayIdentity::of(screen);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    FileUserDefaults store(argv[1]);
    auto observation = store.observe(WindowConfigurator::frameKey, [&store](const std::string&) {
        QMetaObject::invokeMethod(
            qApp, [&store] { say("frame " + store.string(WindowConfigurator::frameKey).value_or("")); });
    });
    QWidget window;
    window.setWindowTitle(QStringLiteral("placement probe"));
    WindowConfigurator configurator(&window, store, nullptr, nullptr);
    window.show();

    QTimer placed;
    QObject::connect(&placed, &QTimer::timeout, [&] {
        if (configurator.isPlacing())
            return;
        placed.stop();
        say("placed " + describe(window));
    });
    placed.start(20);

    QSocketNotifier input(0, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        auto count = read(0, buffer, sizeof buffer);
        if (count <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            auto line = pending.substr(0, end);
            pending.erase(0, end + 1);
            int x, y, w, h;
            if (line == "quit")
                QApplication::quit();
            else if (std::sscanf(line.c_str(), "move %d %d %d %d", &x, &y, &w, &h) == 4)
                window.setGeometry(x, y, w, h);
            else if (line == "screens")
                for (const auto& area : DisplayIdentity::screens())
                    say("screen " + std::to_string(area.frame.x()) + " " + std::to_string(area.frame.y()) +
                        " " + std::to_string(area.frame.width()) + " " + std::to_string(area.frame.height()) +
                        " " + area.identity);
            else if (line == "state")
                say("state " + describe(window));
        }
    });
    return QApplication::exec();
}
