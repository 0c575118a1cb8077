/*
 * Checks how a window frame is written as text and read back, and where a window is put when it
 * opens again. parseFrame reads the text, savedFrame also applies a least size, restoredFrame
 * weighs the frame against the remembered display and the screens present, and fitToScreen moves
 * or shrinks a frame into a visible area. Screens are passed in as plain values, so the cases do
 * not depend on the displays of the machine. The last test covers the names and numbers that tell
 * displays apart.
 */
#include "System/DisplayIdentity.h"
#include "System/WindowPlacement.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using namespace WindowPlacement;

TEST(WindowPlacementTest, FrameTextsAreReadLenientlyAndDamageIsRefused) {
    struct Case {
        const char* text;
        std::optional<QRect> frame;
    };
    // What matters is four finite numbers; the braces and commas may be absent. Fractions go to
    // the nearest whole number, so 10.6 becomes 11 and 800.5 becomes 801. 1e400 does not fit a
    // double, while 99999999 is finite and still refused as a width. A sign inside a number, as in
    // 2-0, spoils the whole text.
    const Case cases[] = {
        {"{{10, 20}, {800, 600}}", QRect(10, 20, 800, 600)},
        {"{{-1280, -40}, {1280, 800}}", QRect(-1280, -40, 1280, 800)},
        {"{{10.6, 20.4}, {800.5, 600}}", QRect(11, 20, 801, 600)},
        {"  {{10,20},{800,600}}  ", QRect(10, 20, 800, 600)},
        {"10 20 800 600", QRect(10, 20, 800, 600)},
        {"{{1e2, 0}, {800, 600}}", QRect(100, 0, 800, 600)},
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"{{10, 20}, {800}}", std::nullopt},
        {"{{10, 20}, {800, 600}, {1, 2}}", std::nullopt},
        {"{{nan, 20}, {800, 600}}", std::nullopt},
        {"{{10, 20}, {inf, 600}}", std::nullopt},
        {"{{10, 20}, {1e400, 600}}", std::nullopt},
        {"{{10, 20}, {99999999, 600}}", std::nullopt},
        {"{{10, 20}, {-800, 600}}", std::nullopt},
        {"{{10, 20}, {800, 0}}", std::nullopt},
        {"{{10, 2-0}, {800, 600}}", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseFrame(c.text), c.frame) << c.text;
}

TEST(WindowPlacementTest, FramesAreWrittenInTheirTextFormAndReadBack) {
    for (QRect frame : {QRect(10, 20, 800, 600), QRect(-1280, -40, 1280, 800), QRect(0, 0, 1, 1)}) {
        auto text = frameText(frame);
        EXPECT_EQ(parseFrame(text), frame) << text;
    }
    // Reading back would succeed with any layout parseFrame accepts, so the exact text is pinned
    // too.
    EXPECT_EQ(frameText(QRect(10, 20, 800, 600)), "{{10, 20}, {800, 600}}");
}

// The least size is inclusive: 640 by 420 passes, 419 high fails though 800 is wide enough, and
// 600 wide fails though 800 is high enough.
TEST(WindowPlacementTest, ASavedFrameBelowTheMinimumIsNotUsed) {
    EXPECT_EQ(savedFrame("{{0, 0}, {600, 800}}"), std::nullopt);
    EXPECT_EQ(savedFrame("{{0, 0}, {800, 419}}"), std::nullopt);
    EXPECT_EQ(savedFrame("{{0, 0}, {640, 420}}"), QRect(0, 0, 640, 420));
}

// A laptop screen with a top panel, and a large display to its right.
const ScreenArea laptop{"laptop", QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)};
// The second rectangle is the visible area, here 40 pixels shorter than the screen. Placement uses
// it: centring a height of 800 gives y = (1400 - 800) / 2 = 300, where the full 1440 would give
// 320.
const ScreenArea large{"large", QRect(1920, 0, 2560, 1440), QRect(1920, 0, 2560, 1400)};

TEST(WindowPlacementTest, TheWindowComesBackWhereItWasOrToTheNearestSensiblePlace) {
    struct Case {
        const char* name;
        std::optional<QRect> saved;
        std::optional<std::string> display;
        std::vector<ScreenArea> screens;
        QRect expected;
    };
    // The centre of this frame is near (2600, 500). The shrunk display still contains that point,
    // so the frame is just fitted; the display moved to the left does not, so the frame is centred
    // there.
    const QRect onLarge(2000, 100, 1200, 800);
    // The x of -1879 follows QRect's whole-number centre: (-2560 + -1) / 2 gives -1280, and 1199 /
    // 2 = 599 is taken from it.
    const Case cases[] = {
        {"first launch: the visible area less 8 on each side",
         std::nullopt,
         std::nullopt,
         {laptop, large},
         QRect(8, 40, 1904, 1032)},
        {"no saved frame: the default size on the remembered display",
         std::nullopt,
         "large",
         {laptop, large},
         QRect(1928, 8, 2544, 1384)},
        {"same display: back at the saved frame", onLarge, "large", {laptop, large}, onLarge},
        {"display gone and the frame off every screen: pulled onto the primary one",
         onLarge,
         "large",
         {laptop},
         QRect(720, 100, 1200, 800)},
        {"display gone but the frame still on a screen: left there",
         QRect(100, 100, 1200, 800),
         "large",
         {laptop},
         QRect(100, 100, 1200, 800)},
        {"display moved to the left: centred on it, size kept",
         onLarge,
         "large",
         {laptop, {"large", QRect(-2560, 0, 2560, 1440), QRect(-2560, 0, 2560, 1400)}},
         QRect(-1879, 300, 1200, 800)},
        {"display shrunk: fitted into it",
         onLarge,
         "large",
         {laptop, {"large", QRect(1920, 0, 1280, 720), QRect(1920, 0, 1280, 700)}},
         QRect(2000, 0, 1200, 700)},
        {"saved frame's centre on another screen: centred on the saved display",
         QRect(100, 100, 1200, 800),
         "large",
         {laptop, large},
         QRect(2600, 300, 1200, 800)},
        {"unknown display: the saved frame",
         QRect(100, 100, 1200, 800),
         "projector",
         {laptop, large},
         QRect(100, 100, 1200, 800)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(restoredFrame(c.saved, c.display, c.screens, 0), c.expected) << c.name;
}

TEST(WindowPlacementTest, FittingPullsAndShrinksAFrameIntoTheVisibleArea) {
    const QRect visible(0, 32, 1920, 1048);
    EXPECT_EQ(fitToScreen(QRect(100, 100, 800, 600), visible), QRect(100, 100, 800, 600));
    EXPECT_EQ(fitToScreen(QRect(-300, 0, 800, 600), visible), QRect(0, 32, 800, 600));
    // The size is kept and the far edges are pulled in: x = 1920 - 800 = 1120 and y = 32 + 1048 -
    // 600 = 480.
    EXPECT_EQ(fitToScreen(QRect(1800, 900, 800, 600), visible), QRect(1120, 480, 800, 600));
    EXPECT_EQ(fitToScreen(QRect(0, 0, 4000, 3000), visible), visible);
}

TEST(DisplayIdentityTest, TheSerialNumberNamesADisplayElseItsMakeAndConnector) {
    // A serial number wins alone, so the name survives a change of connector. Without one, two
    // displays of the same model differ by connector.
    EXPECT_EQ(DisplayIdentity::fromFacts("5CD1234XYZ", "DEL", "U2720Q", "DP-1"), "5CD1234XYZ");
    EXPECT_EQ(DisplayIdentity::fromFacts("", "DEL", "U2720Q", "DP-1"), "DEL|U2720Q|DP-1");
    EXPECT_NE(DisplayIdentity::fromFacts("", "DEL", "U2720Q", "DP-1"),
              DisplayIdentity::fromFacts("", "DEL", "U2720Q", "DP-2"));
    // The number is the same in every run and on every machine.
    EXPECT_EQ(DisplayIdentity::number(""), 2166136261u);
    // Fixed values are compared because two calls within one run would agree even if the number
    // were seeded per process.
    EXPECT_EQ(DisplayIdentity::number("a"), 0xe40c292cu);
    EXPECT_NE(DisplayIdentity::number("DEL|U2720Q|DP-1"), DisplayIdentity::number("DEL|U2720Q|DP-2"));
}

} // namespace
} // namespace corvanta
