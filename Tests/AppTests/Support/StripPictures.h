#pragma once

#include "AppTests/Support/AppRig.h"
#include "TerminalUITests/Support/Snapshot.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace corvanta::testing {

// Saves one part of the window as "<name>.png" and, with the window under the dark palette, as
// "<name>-dark.png".
inline void savePartPictures(QWidget& window, QWidget& part, const std::string& name) {
    auto settle = [] {
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    };
    settle();
    EXPECT_TRUE(part.grab().save(QString::fromStdString(picturePath(name + ".png"))));
    window.setPalette(darkPalette());
    settle();
    EXPECT_TRUE(part.grab().save(QString::fromStdString(picturePath(name + "-dark.png"))));
    window.setPalette(QPalette());
    settle();
}

} // namespace corvanta::testing
