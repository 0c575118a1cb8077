// Pictures of the feedback control with its action row and activity, light and dark.

#include "TerminalUI/Controls/BusyButton.h"
#include "TerminalUITests/Feedback/FeedbackControlRig.h"
#include "TerminalUITests/Feedback/PicturePanel.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// The control and the parts the popover shows, loaded once, in a panel.
struct ControlPicture {
    FeedbackControlRig rig;
    PicturePanel picture;
    // Also a child of the toolbar inside the panel. As a later member it is destroyed before
    // picture, and a QWidget leaves its parent as it goes, so the panel does not delete it a
    // second time.
    std::unique_ptr<FeedbackControl> control;
    // A plain pointer, kept so that the tests can read the tool tip and find the start button; the
    // widget itself is passed on to makeActions().
    QWidget* loopActions = nullptr;

    ControlPicture(bool dark, const std::function<void(PullRequestAutomation&)>& record) : picture(dark) {
        // The record is changed before the control is made, so its first load already finds the
        // wanted state.
        rig.changeLocalRecord(record);
        control = std::make_unique<FeedbackControl>(rig.operations(), rig.inputs(), rig.defaults);
        picture.caption(QStringLiteral("Toolbar control"));
        auto* toolbar = new QWidget;
        auto* row = new QHBoxLayout(toolbar);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(control.get());
        row->addStretch(1);
        picture.add(toolbar);
        loopActions = control->makeLoopActions();
        picture.add(control->makeActions(loopActions, nullptr));
        picture.add(control->makeActivity());
        control->setPresented(true);
        EXPECT_TRUE(processEventsUntil([&] { return !control->isLoading(); }));
        // The parts redraw after the control's change has been handled.
        EXPECT_TRUE(processEventsUntil([&] {
            // Looked up again on each try and allowed to be missing, so the wait also holds while
            // the parts are being redrawn. The 2 in the title shows that the loaded feedback has
            // reached them.
            auto* copy = picture.panel.findChild<BusyButton*>(QStringLiteral("feedbackCopyButton"));
            return copy && copy->spokenTitle() == "Copy all (2)";
        }));
    }
};

TEST(FeedbackControlPictureTest, Idle) {
    for (bool dark : {false, true}) {
        // One chosen source is enough for the loop to be startable, so there is no reason against
        // starting and the tool tip offers it.
        ControlPicture shown(dark, [](PullRequestAutomation& r) { r.autofixLocalReviews = true; });
        EXPECT_EQ(shown.control->startUnavailableReason(), std::nullopt);
        EXPECT_EQ(shown.loopActions->toolTip(), "Start loop: review and fix up to the chosen round limit");
        auto* copy = shown.picture.panel.findChild<BusyButton*>(QStringLiteral("feedbackCopyButton"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->spokenTitle(), "Copy all (2)");
        EXPECT_TRUE(copy->isEnabled());
        shown.picture.render(QStringLiteral("FeedbackControlIdle"), dark);
    }
}

TEST(FeedbackControlPictureTest, Running) {
    for (bool dark : {false, true}) {
        ControlPicture shown(dark, [](PullRequestAutomation& r) {
            r.autofixLocalReviews = true;
            // This flag makes it a running loop: the tool tip turns from start to stop and the
            // copy button is locked.
            r.isAutomatic = true;
            r.pending = "Waiting for <b>CI</b> on main";
        });
        EXPECT_EQ(shown.loopActions->toolTip(), "Stop loop; the agent\u2019s current turn continues");
        auto* copy = shown.picture.panel.findChild<BusyButton*>(QStringLiteral("feedbackCopyButton"));
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(copy->isEnabled()) << "a running loop locks the inputs";
        // Qt draws a tool tip that looks like markup as rich text, so the record's tags have to be
        // escaped in it to appear as typed.
        EXPECT_TRUE(shown.control->button()->toolTip().contains("Waiting for &lt;b&gt;CI&lt;/b&gt; on main"))
            << "the record's text is shown as written";
        shown.picture.render(QStringLiteral("FeedbackControlRunning"), dark);
    }
}

TEST(FeedbackControlPictureTest, DisabledStartStillTellsWhy) {
    for (bool dark : {false, true}) {
        // With autofixCI off no source is left chosen, which disables the start button and gives
        // the help text expected below.
        ControlPicture shown(dark, [](PullRequestAutomation& r) { r.autofixCI = false; });
        auto* start = shown.loopActions->findChild<BusyButton*>();
        ASSERT_NE(start, nullptr);
        EXPECT_FALSE(start->isEnabled());
        shown.picture.render(QStringLiteral("FeedbackControlDisabledTooltip"), dark);

        // Hovering the disabled button asks it for help; the host above it answers.
        const QPoint at = start->rect().center();
        QHelpEvent hover(QEvent::ToolTip, at, start->mapToGlobal(at));
        // Sent straight to the button, so the test neither moves the pointer nor waits for the
        // hover delay.
        QApplication::sendEvent(start, &hover);
        ASSERT_TRUE(processEventsUntil([] { return QToolTip::isVisible(); }));
        EXPECT_EQ(QToolTip::text(), "Select a feedback source to start a loop.");

        // The help window beside the panel, so the picture shows both.
        QWidget* tip = nullptr;
        // Qt's tool tip window is a private class, so it is looked for by class name among the
        // top-level windows.
        for (auto* window : QApplication::topLevelWidgets())
            if (window->inherits("QTipLabel") && window->isVisible())
                tip = window;
        ASSERT_NE(tip, nullptr);
        const QPixmap panel = shown.picture.panel.grab();
        const QPixmap help = tip->grab();
        // The tip is a window of its own and its position is in screen coordinates; the drawing
        // below needs it relative to the panel.
        const QPoint place = shown.picture.panel.mapFromGlobal(tip->pos());
        // Tall enough for whichever ends lower, plus 4. A panel 400 high with a tip 30 high at y
        // 390 gives 420 + 4 = 424; the width stays the panel's.
        QImage combined(panel.width(), std::max(panel.height(), place.y() + help.height()) + 4,
                        QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, and the area around a tip that hangs below the
        // panel is not painted otherwise.
        combined.fill(shown.picture.panel.palette().color(QPalette::Window));
        QPainter painter(&combined);
        painter.drawPixmap(0, 0, panel);
        // Moves the tip sideways until it fits: a tip 200 wide on a panel 500 wide may start
        // between 0 and 300. The inner max keeps the upper bound at 0 or more when the tip is
        // wider than the panel, as std::clamp needs ordered bounds.
        painter.drawPixmap(std::clamp(place.x(), 0, std::max(0, panel.width() - help.width())), place.y(),
                           help);
        painter.end();
        combined.save(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/png/FeedbackControlDisabledTooltip") +
                      (dark ? QStringLiteral("Dark") : QString()) + QStringLiteral(".png"));
        // The tool tip belongs to the whole application. Left open, it would let the next round's
        // wait for a visible tip end at once on the old one.
        QToolTip::hideText();
    }
}

} // namespace
} // namespace corvanta::testing
