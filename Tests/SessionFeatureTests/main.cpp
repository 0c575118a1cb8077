#include <QCoreApplication>
#include <gtest/gtest.h>
#include <unistd.h>

// The web engine needs two things settled before the test application is made (on first use, inside a
// test): shared OpenGL contexts, and, when the tests run as root, its own sandbox switched off, since it
// refuses to start as root otherwise.
int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
