#pragma once

// The main of a test program whose tests open web engine pages; included by that program's main.cpp
// alone, since it defines the sanitizer's options.

#include "TestSupport/OwnEnvironment.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Chromium inside the web engine frees some objects through a base class of another size; that is
// the engine's own and would stop every browser test of the sanitized build.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

namespace corvanta::testing {

enum class SharedContexts {
    // Settled before the test application is made (on first use, inside a test), as the web engine
    // needs when the program links it.
    settledFirst,
    // Left to the application, which makes them itself when it loads the browser module.
    leftToTheApplication,
};

// Runs the program's tests. When they run as root, the web engine's own sandbox is switched off,
// since it refuses to start as root otherwise.
inline int runWebEngineTests(int argc, char** argv, SharedContexts contexts) {
    takeOwnEnvironment();
    if (contexts == SharedContexts::settledFirst)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ::testing::InitGoogleTest(&argc, argv);
    listSkipReasons();
    const int result = RUN_ALL_TESTS();
    removeOwnFolder();
    // The test application is never destroyed, and workers of the process-wide pools or the web
    // engine's own threads may still be winding down; running the static destructors under them
    // crashed now and then after every test had passed. The results are in: leave without them.
    std::fflush(nullptr);
    std::_Exit(result);
}

} // namespace corvanta::testing
