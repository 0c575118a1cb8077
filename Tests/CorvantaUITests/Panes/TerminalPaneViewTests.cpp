/*
 * Exercises the pane as a widget: what shows while it is active, how reattach and clear requests
 * arrive as counters, and how settings, palette, scrolling and mouse events reach the terminal.
 * Reattach requests are compared with the last value seen, so a change in either direction counts
 * and a repeat does not. The agent tests use fake channels and the hand-moved clock; the clear
 * test runs a real shell and has to wait for it.
 */
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Terminal/BlockSelector.h"
#include "PaneFixture.h"
#include "TestSupport/TemporaryDirectory.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <fstream>

namespace corvanta::testing {
namespace {

using TerminalPane = PaneFixture;

// Lets the pane's client end without drawing and waits out the deadline: the pane is then stalled.
void stall(FakeClock& clock, FakeTerminalChannel& channel) {
    // Ending before a frame makes the failure a held one; the loop handles it before the clock
    // moves, so the five-second deadline finds it and stalls the pane.
    channel.spawn();
    channel.end();
    settle();
    clock.advanceAndDeliver(5);
}

TEST_F(TerminalPane, TheStalledNoticeShowsOnlyOverTheActivePane) {
    auto pane = agentPane();
    pane->setActive(false);
    stall(clock, channels.last());
    EXPECT_TRUE(pane->isStalled());
    EXPECT_FALSE(pane->stalledOverlay()->isVisible());
    EXPECT_FALSE(pane->terminal()->isVisible()) << "an inactive pane's terminal is hidden";
    pane->setActive(true);
    EXPECT_TRUE(pane->stalledOverlay()->isVisible());
    EXPECT_TRUE(pane->terminal()->isVisible());
    const QRect notice = pane->stalledOverlay()->geometry();
    EXPECT_LE(std::abs(notice.center().x() - pane->rect().center().x()), 1);
    EXPECT_LE(std::abs(notice.center().y() - pane->rect().center().y()), 1);
}

TEST_F(TerminalPane, EachChangeOfTheReattachCountersReattachesOnce) {
    // The owner's counter starts at 3 and the pane's own at 0. The click makes the sum 4 and
    // lowering the owner to 2 brings it back to 3, so a sum seen before still triggers when it
    // differs from the last one.
    auto pane =
        std::make_unique<TerminalPaneView>(std::vector<std::string>{"attach"}, true, true, std::nullopt,
                                           nullptr, nullptr, nullptr, 3, observable, services());
    pane->resize(640, 384);
    pane->show();
    settle();
    stall(clock, channels.last());
    ASSERT_EQ(channels.made.size(), 1u);

    QTest::mouseClick(pane->stalledOverlay()->reattachButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(channels.made.size(), 2u);
    EXPECT_EQ(pane->reattachRequest(), 1);
    EXPECT_FALSE(pane->isStalled()) << "a reattach clears the stall";
    EXPECT_FALSE(pane->stalledOverlay()->isVisible());

    pane->setOwnerReattachRequest(2); // lowered by its owner: 2 + 1 differs from 3 + 1
    settle();
    EXPECT_EQ(channels.made.size(), 3u);
    // Neither the same request nor activation changes the sum, so the channel count stays at 3.
    pane->setOwnerReattachRequest(2);
    pane->setActive(true);
    settle();
    EXPECT_EQ(channels.made.size(), 3u);
    EXPECT_EQ(pane->coordinator().reattachments, 2);
}

// A clear needs the pane to be active at the moment the counter changes: 5 arrives while it is
// inactive and is not made up for on activation, 6 arrives while it is active and clears.
TEST_F(TerminalPane, OnlyTheActiveShellPaneClearsAndOnlyForRequestsMadeWhileItWasActive) {
    TemporaryDirectory folder;
    // A private start file, found through ZDOTDIR, gives zsh a known "$ " prompt to search for;
    // without PROMPT_SP zsh does not print its partial-line mark and padding before the prompt.
    std::ofstream(folder / ".zshrc") << "PS1='$ '\nunsetopt PROMPT_SP\n";
    defaults.set(TerminalPaneView::clearShellRequestKey, 4); // raised before the pane existed
    TerminalPaneView pane(folder.string(), {{"ZDOTDIR", folder.string()}}, false, nullptr, observable,
                          services());
    pane.resize(640, 384);
    pane.show();
    ASSERT_TRUE(
        processEventsUntil([&] { return pane.terminal()->process && pane.terminal()->process->running(); }));
    settle();
    auto marked = [&] { return screenText(*pane.terminal()).find("marker-text") != std::string::npos; };
    // The text goes to the display directly, not through the shell, so whether it is still there
    // later depends on clearing alone.
    pane.terminal()->feed(std::string_view("\r\nmarker-text\r\n"));
    ASSERT_TRUE(marked());

    defaults.set(TerminalPaneView::clearShellRequestKey, 5); // inactive: noted, not acted on
    settle();
    pane.setActive(true);
    settle();
    EXPECT_TRUE(marked());

    defaults.set(TerminalPaneView::clearShellRequestKey, 6);
    settle();
    EXPECT_FALSE(marked());
    EXPECT_TRUE(processEventsUntil([&] {
        return screenText(*pane.terminal()).find("$") != std::string::npos;
    })) << "the shell redraws its prompt after Ctrl-L";
}

TEST_F(TerminalPane, TheCodeFontSettingReachesOpenPanes) {
    auto pane = agentPane();
    defaults.set(AppSettings::codeFontSizeKey, 21);
    settle();
    EXPECT_EQ(pane->terminal()->terminalFont().pointSizeF(), 21);
    defaults.set(AppSettings::codeFontSizeKey, 9);
    settle();
    EXPECT_EQ(pane->terminal()->terminalFont().pointSizeF(), 9);
}

// Without a fixed appearance the background follows the lightness of the palette's Window colour:
// 240 gives white, about 30 gives black. With one, both palettes must leave it alone.
TEST_F(TerminalPane, ColoursFollowTheWindowUnlessFixed) {
    struct Case {
        std::optional<TerminalAppearance> fixed;
        QColor onLight;
        QColor onDark;
    };
    const std::vector<Case> cases{
        {std::nullopt, Qt::white, Qt::black},
        {TerminalAppearance::dark, Qt::black, Qt::black},
        {TerminalAppearance::light, Qt::white, Qt::white},
    };
    for (const auto& entry : cases) {
        TerminalPaneView pane(std::vector<std::string>{"attach"}, true, true, entry.fixed, nullptr, nullptr,
                              nullptr, 0, observable, services());
        QPalette light;
        light.setColor(QPalette::Window, QColor(240, 240, 240));
        pane.setPalette(light);
        EXPECT_EQ(pane.terminal()->nativeBackgroundColor(), entry.onLight);
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 32));
        pane.setPalette(dark);
        EXPECT_EQ(pane.terminal()->nativeBackgroundColor(), entry.onDark);
        EXPECT_NE(pane.terminal()->nativeForegroundColor(), pane.terminal()->nativeBackgroundColor());
    }
}

// Scrolling belongs to the server, so the view keeps no scrollback of its own and turns
// `onScroll(true, 3, 4, 5)` into a message: up, 3 lines, at column 4, row 5.
TEST_F(TerminalPane, AnAgentPaneScrollsOnTheServerAndOffersReattach) {
    auto pane = agentPane();
    auto& client = attached("$ ");
    EXPECT_EQ(pane->terminal()->scrollbackLines(), 0);
    EXPECT_TRUE(pane->terminal()->isQuoltBacked);
    ASSERT_TRUE(pane->terminal()->onScroll);
    pane->terminal()->onScroll(true, 3, 4, 5);
    const Json expected{
        {"type", "terminal.scroll"}, {"direction", "up"}, {"lines", 3}, {"column", 4}, {"row", 5}};
    EXPECT_EQ(client.sentOfType("terminal.scroll"), std::vector<Json>{expected});
    auto menu = pane->terminal()->menu();
    QStringList titles;
    for (auto* action : menu->actions())
        if (!action->isSeparator())
            titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Copy", "Paste", "Reattach"}));
}

} // namespace
} // namespace corvanta::testing

namespace corvanta::testing {
namespace {

// Counts the mouse presses it is given.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// An Alt-press in the pane's window starts a block, while one in another window must reach its own
// widget, both while the pane lives and after it is destroyed.
TEST_F(TerminalPane, TheEventMonitorTakesOnlyThePanesOwnWindowsEvents) {
    auto pane = agentPane();
    attached("some output");
    PressCounter other;
    other.resize(200, 100);
    other.show();

    QTest::mousePress(&other, Qt::LeftButton, Qt::AltModifier, QPoint(20, 20));
    EXPECT_EQ(other.presses, 1) << "another window's press passes on";
    QTest::mouseRelease(&other, Qt::LeftButton, Qt::AltModifier, QPoint(20, 20));

    QTest::mousePress(pane->terminal(), Qt::LeftButton, Qt::AltModifier, QPoint(20, 10));
    QTest::mouseRelease(pane->terminal(), Qt::LeftButton, Qt::AltModifier, QPoint(20, 10));
    ASSERT_NE(pane->coordinator().blockSelector, nullptr);
    EXPECT_TRUE(pane->coordinator().blockSelector->heldRows()) << "the pane's own Alt-press starts a block";

    // With the pane gone, a monitor left behind would act on a destroyed object; the count of 2
    // shows that the press still arrives.
    pane.reset();
    QTest::mousePress(&other, Qt::LeftButton, Qt::AltModifier, QPoint(20, 20));
    EXPECT_EQ(other.presses, 2);
}

} // namespace
} // namespace corvanta::testing
