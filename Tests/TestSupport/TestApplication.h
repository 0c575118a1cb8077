#pragma once

// The one QApplication of a test executable, made on first use (widget tests need the full
// application; CTest runs them on the offscreen platform). It is never destroyed: destroyed among the
// static objects at exit, it would outlive Qt's own and crash on the way out.

#include <QApplication>

namespace corvanta::testing {

inline QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "CorvantaTests";
    static char* argv[] = {name, nullptr};
    static auto* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *application;
}

} // namespace corvanta::testing
