#pragma once

// The one QApplication of a test executable, made on first use (widget tests need the full
// application; CTest runs them on the offscreen platform).

#include <QApplication>

namespace corvanta::testing {

inline QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "CorvantaTests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

} // namespace corvanta::testing
