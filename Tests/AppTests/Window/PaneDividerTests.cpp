/*
 * Checks how dragging a divider turns pointer travel into a pane width, first as plain arithmetic
 * and then with simulated mouse events on a real widget. DividerRow lays out the window and gives
 * the divider a getter and a setter on a plain number, so the tests read back the width, each
 * write and the reset requests. That number is not tied to the layout, so the panes keep their
 * size during a drag.
 */
#include "AppTests/Support/AppRig.h"
#include "Window/PaneDivider.h"

#include <QHBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

TEST(PaneDividerArithmetic, ADragSetsTheStartWidthPlusTheTravelWithinTheRange) {
    struct Case {
        const char* what;
        double start;
        // Net distance from where the drag began, negative to the left.
        double travel;
        PaneLayout::Bounds range;
        // True adds the travel to the start width and false subtracts it: 480 with a travel of
        // -100 gives 580.
        bool leading;
        double expected;
    };
    const Case cases[] = {
        {"sidebar: 500 right from 300 stops at the upper bound", 300, 500, PaneLayout::sidebarRange, true,
         440},
        {"sidebar: 400 net still beyond the bound", 300, 400, PaneLayout::sidebarRange, true, 440},
        {"sidebar: back to 250 net, no drift", 300, -50, PaneLayout::sidebarRange, true, 250},
        {"sidebar: far left stops at the lower bound", 300, -400, PaneLayout::sidebarRange, true, 200},
        {"utility: 100 left widens the trailing pane", 480, -100, PaneLayout::utilityRange, false, 580},
        {"utility: right narrows it", 480, 100, PaneLayout::utilityRange, false, 380},
        {"utility: never below 260", 480, 400, PaneLayout::utilityRange, false, 260},
        {"utility: never above 1200", 480, -2000, PaneLayout::utilityRange, false, 1200},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(PaneDivider::draggedWidth(c.start, c.travel, c.range, c.leading), c.expected)
            << c.what;
}

// A row of two panes with a divider between them, the width bound to a plain number.
struct DividerRow {
    QApplication& application = testApplication(); // before the first widget
    QWidget window;
    QWidget* line = nullptr;
    PaneDivider* divider = nullptr;
    double width = 300;
    int resets = 0;
    // Records each call of the setter, so a write that repeats the current width still shows.
    std::vector<double> writes;

    explicit DividerRow(bool leading = true) {
        // Qt's parent links make the window own the layout and these widgets, so the raw pointers
        // need no delete.
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* left = new QWidget(&window);
        line = new QWidget(&window);
        line->setFixedWidth(1);
        auto* right = new QWidget(&window);
        row->addWidget(left, 1);
        row->addWidget(line);
        row->addWidget(right, 1);
        // The callbacks capture this, so the row must outlive the divider's use of them.
        divider = new PaneDivider(
            {[this] { return width; },
             [this](double value) {
                 width = value;
                 writes.push_back(value);
             }},
            PaneLayout::sidebarRange, leading, [this] { ++resets; }, line);
        // The line takes 1 pixel and the equal stretches share the other 800, which puts it at x =
        // 400.
        window.resize(801, 300);
        window.show();
        processEventsUntil([&] { return divider->geometry().height() == 300; });
    }
    // In the divider's own coordinates: the padding leads to the line itself, at half the height
    // of 300.
    QPoint centre() const { return QPoint(PaneDivider::padding, 150); }
};

TEST(PaneDividerWidget, TheStripReachesFivePixelsIntoEachNeighbourAboveThem) {
    DividerRow row;
    EXPECT_EQ(row.line->geometry().x(), 400);
    // Five pixels either side of the line: 400 - 5 = 395, and 5 + 1 + 5 = 11 wide.
    EXPECT_EQ(row.divider->geometry(), QRect(395, 0, 11, 300));
    // Topmost at both ends of the strip: it, not the panes, takes the pointer there.
    EXPECT_EQ(row.window.childAt(395, 100), row.divider);
    // The last column of the strip, 395 + 11 - 1.
    EXPECT_EQ(row.window.childAt(405, 100), row.divider);
    EXPECT_EQ(row.divider->cursor().shape(), Qt::SplitHCursor);
    EXPECT_EQ(row.divider->toolTip(), "Drag to resize; double-click to restore the default width");
}

TEST(PaneDividerWidget, ASmallMovementChangesNothingAndADragFollowsTheTotalTravel) {
    DividerRow row;
    QTest::mousePress(row.divider, Qt::LeftButton, {}, row.centre());
    QTest::mouseMove(row.divider, row.centre() + QPoint(6, 0));
    EXPECT_TRUE(row.writes.empty()) << "under the 10-pixel threshold";
    EXPECT_FALSE(row.divider->widthAtDragStart());
    // 300 + 500 = 800 is held at the upper bound of 440.
    QTest::mouseMove(row.divider, row.centre() + QPoint(500, 0));
    EXPECT_EQ(row.divider->widthAtDragStart(), 300);
    EXPECT_EQ(row.width, 440);
    // Travel counts from the press, so 300 - 50 = 250. Adding the step of -550 to the held 440
    // would end at the lower bound of 200 instead.
    QTest::mouseMove(row.divider, row.centre() + QPoint(-50, 0));
    EXPECT_EQ(row.width, 250);
    QTest::mouseRelease(row.divider, Qt::LeftButton, {}, row.centre() + QPoint(-50, 0));
    EXPECT_FALSE(row.divider->widthAtDragStart());
    EXPECT_EQ(row.resets, 0);
}

TEST(PaneDividerWidget, ADoubleClickAsksForTheResetAndWritesNoWidth) {
    DividerRow row;
    QTest::mouseDClick(row.divider, Qt::LeftButton, {}, row.centre());
    EXPECT_EQ(row.resets, 1);
    // The divider only calls the reset callback, which here counts and leaves the width alone.
    EXPECT_TRUE(row.writes.empty());
    EXPECT_EQ(row.width, 300);
}

} // namespace
} // namespace corvanta::testing
