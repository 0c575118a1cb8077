/*
 * Puts the stalled-pane notice and the retained pane into real widgets and checks them by clicks,
 * geometry and hit testing. A collapsed pane takes no width in the layout while its terminal keeps
 * its own width and content, so the neighbour gains the room and expanding brings the same
 * terminal back. Layouts are activated by hand after each change, because the checks follow
 * without a run of the event loop.
 */
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "CorvantaUI/Terminal/RetainedPane.h"
#include "CorvantaUI/Terminal/StalledPaneOverlay.h"
#include "CorvantaUI/Terminal/WidgetVisibility.h"
#include "TerminalTestSupport.h"
#include "TestSupport/TestApplication.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvanta;

TEST(StalledPaneOverlay, ReattachRunsOncePerPressAndTheNoticeStays) {
    corvanta::testing::testApplication();
    PaneTerminalView pane;
    pane.setNativeBackgroundColor(Qt::black);
    pane.setNativeForegroundColor(Qt::white);
    pane.resize(640, 300);
    int reattached = 0;
    auto* overlay = new StalledPaneOverlay([&] { ++reattached; }, &pane);
    pane.show();
    // The pane has no layout to place the notice, so the test sizes and centres it itself.
    overlay->adjustSize();
    overlay->move((pane.width() - overlay->width()) / 2, (pane.height() - overlay->height()) / 2);
    overlay->show();

    EXPECT_EQ(overlay->message()->text(), "This pane has drawn nothing from quolt");
    EXPECT_EQ(overlay->reattachButton()->text(), "Reattach");
    EXPECT_EQ(overlay->reattachButton()->toolTip(),
              "Discard the quolt client and attach afresh; the session itself keeps running");
    QTest::mouseClick(overlay->reattachButton(), Qt::LeftButton);
    QTest::mouseClick(overlay->reattachButton(), Qt::LeftButton);
    // Two presses give two calls, so the first press must neither disable the button nor take the
    // notice away.
    EXPECT_EQ(reattached, 2);
    EXPECT_TRUE(overlay->isVisible());
    ASSERT_TRUE(
        pane.grab().toImage().save(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/StalledPaneOverlay.png")));
}

TEST(RetainedPane, ACollapsedPaneKeepsItsContentAliveOutOfSightAndReach) {
    corvanta::testing::testApplication();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* centre = new QLabel("centre", &window);
    layout->addWidget(centre, 1);
    // A QPointer turns null when its object is deleted, which lets the test tell a hidden terminal
    // from a destroyed one. It is also null until the factory below has run, which must have
    // happened before the first feed.
    QPointer<PaneTerminalView> shell;
    auto* retained = new RetainedPane(true, 300, [&](QWidget* parent) {
        shell = new PaneTerminalView(parent);
        return shell.data();
    });
    layout->addWidget(retained);
    window.resize(800, 400);
    window.show();
    shell->feed("still here");
    // Showing lays the window out; the widths below need nothing more.
    layout->activate();
    EXPECT_EQ(retained->width(), 300);
    EXPECT_EQ(shell->width(), 300);
    EXPECT_TRUE(isOnScreen(*shell));

    retained->setExpanded(false);
    layout->activate();
    EXPECT_EQ(retained->width(), 0);
    EXPECT_EQ(centre->width(), window.width()) << centre->geometry().x();
    EXPECT_FALSE(isOnScreen(*shell));
    ASSERT_FALSE(shell.isNull());
    // This point, 5 pixels from the right edge, lay over the terminal while the pane was expanded;
    // now it must find the label.
    EXPECT_EQ(window.childAt(window.width() - 5, 200), centre);
    retained->setPaneWidth(360); // laid out at the new width, still out of sight
    layout->activate();
    EXPECT_EQ(retained->width(), 0);
    EXPECT_EQ(shell->width(), 360);

    retained->setExpanded(true);
    layout->activate();
    EXPECT_EQ(retained->width(), 360);
    EXPECT_TRUE(isOnScreen(*shell));
    EXPECT_EQ(retained->content(), shell.data());
    // The text was fed before the collapse, so finding it here shows that the terminal was not
    // made anew.
    EXPECT_EQ(shell->snapshot().visibleRows.front().text.substr(0, 10), "still here");
    // The pane now covers the last 360 pixels of the window, so a point 150 from the edge lies
    // inside it.
    EXPECT_EQ(window.childAt(window.width() - 150, 200), shell.data());
}
