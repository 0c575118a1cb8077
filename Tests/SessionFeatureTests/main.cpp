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

// The web engine needs two things settled before the test application is made (on first use, inside a
// test): shared OpenGL contexts, and, when the tests run as root, its own sandbox switched off, since it
// refuses to start as root otherwise.
int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The test application is never destroyed, and the web engine's own threads may still be winding
    // down; running the static destructors under them crashed now and then after every test had
    // passed. The results are in: leave without them.
    std::fflush(nullptr);
    std::_Exit(result);
}
