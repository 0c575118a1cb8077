#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <qglobal.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Chromium inside the web engine frees some objects through a base class of another size; that is
// the engine's own and would stop every browser test of the sanitized build.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

// Unlike the other browser tests, nothing of the web engine is settled before the application is made:
// the application itself settles nothing either. The web engine refuses to start as root with its own
// sandbox on.
int main(int argc, char** argv) {
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The web engine's own threads may still be winding down; the results are in: leave without the
    // static destructors.
    std::fflush(nullptr);
    std::_Exit(result);
}
