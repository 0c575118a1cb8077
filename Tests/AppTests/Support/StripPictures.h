#pragma once

#include "AppTests/Support/AppRig.h"
#include "TerminalUITests/Support/Snapshot.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

namespace corvanta::testing {

// Saves one part of the window as "<name>.png" and, with the window under the dark palette, as
// "<name>-dark.png".
inline void savePartPictures(QWidget& window, QWidget& part, const std::string& name) {
    // A late reading of the dashboard may replace the rows, and with them the part, while events run.
    QPointer<QWidget> kept(&part);
    auto settle = [&] {
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
        if (!kept)
            ADD_FAILURE() << "the part of " << name << " went away while its pictures were taken";
        return !kept.isNull();
    };
    if (!settle())
        return;
    EXPECT_TRUE(kept->grab().save(QString::fromStdString(picturePath(name + ".png"))));
    window.setPalette(darkPalette());
    if (settle()) {
        EXPECT_TRUE(kept->grab().save(QString::fromStdString(picturePath(name + "-dark.png"))));
    }
    window.setPalette(QPalette());
    settle();
}

} // namespace corvanta::testing
