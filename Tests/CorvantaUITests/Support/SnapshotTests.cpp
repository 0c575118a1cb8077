/*
 * Checks the snapshot helper from both sides: a widget that paints only its background has to be
 * reported as a non-fatal failure, while a label with text has to give a picture with some pixels
 * unlike its background.
 */
#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QLabel>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using corvanta::testing::application;

TEST(Snapshot, APictureOfNothingButTheBackgroundFails) {
    application();
    QWidget blank;
    blank.setAutoFillBackground(true);
    blank.resize(40, 20);
    EXPECT_NONFATAL_FAILURE(corvanta::testing::snapshot(blank, "snapshot-blank"),
                            "shows nothing but its background");

    QLabel drawn(QStringLiteral("text"));
    drawn.setAutoFillBackground(true);
    auto picture = corvanta::testing::snapshot(drawn, "snapshot-drawn");
    QColor background = drawn.palette().color(QPalette::Window);
    EXPECT_GT(corvanta::testing::pixelsUnlike(picture, drawn.rect(), background), 0);
    // The letters cover only a small part of the label, so the background stays the commonest
    // colour.
    EXPECT_EQ(corvanta::testing::commonColour(picture, drawn.rect()), background);
}
