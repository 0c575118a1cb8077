/*
 * Checks the main window's title, first creating the QApplication that widgets need.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include "MainWindow.h"

namespace {

QApplication& application() {
    // Static because QApplication keeps referring to argc and argv while it lives.
    static int argc = 1;
    static char name[] = "AppTests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

TEST(MainWindow, IsTitledCorvanta) {
    application();
    corvanta::MainWindow window;
    EXPECT_EQ(window.windowTitle().toStdString(), "Corvanta");
}

} // namespace
