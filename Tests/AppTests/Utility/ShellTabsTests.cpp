/*
 * Exercises the utility pane's shell tabs with real zsh processes: opening, numbering, selecting,
 * closing, scrolling, clearing, and hanging up when a worktree leaves the dashboard. Tabs live in
 * view().shells, grouped by worktree path; clicks and changeShells alter that list, and
 * ShellLayers keeps one terminal pane per shell id to match. The tests compare the two sides.
 * Changes to the list are checked at once, whereas whatever depends on a process, such as screen
 * text, exit or the removal of an ended shell's pane, is awaited through processEventsUntil.
 */
#include "AppTests/Utility/UtilityRig.h"
#include "CorvantaUI/Panes/TerminalPaneView.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "CorvantaUI/Terminal/PseudoTerminalProcess.h"
#include "Utility/PlainButton.h"
#include "Utility/ShellLayers.h"
#include "Utility/ShellTabStrip.h"
#include "Utility/StartShellButton.h"
#include "Utility/UtilityTabStrip.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <csignal>

namespace corvanta::testing {
namespace {

// Every row ends in a newline, so a text that wraps at the pane's edge is not found here in one
// piece.
std::string screenText(const PaneTerminalView& view) {
    std::string text;
    for (const auto& row : view.snapshot().visibleRows)
        text += row.text + "\n";
    return text;
}

// The rows one after another, so that output wider than the pane reads as one line again.
std::string joinedRows(const PaneTerminalView& view) {
    std::string text;
    for (const auto& row : view.snapshot().visibleRows)
        text += row.text;
    return text;
}

// The helpers that wait return false or null when the wait fails, so each test has to check the
// result before going on.
class Shells : public UtilityWindow {
protected:
    ShellLayers& layers() { return *utility()->shellLayers(); }
    // Titles come in tab order, which need not be the order of their numbers.
    std::vector<std::string> titles(const std::string& path) {
        std::vector<std::string> found;
        for (const auto& shell : view().shells.shells(path))
            found.push_back(shell.title());
        return found;
    }
    // The pane of the worktree's selected shell, once its zsh runs.
    TerminalPaneView* runningShell(const std::string& path) {
        auto id = view().shells.selected(path);
        if (!id)
            return nullptr;
        // Events run during the wait can delete the pane if its shell ends, so it is held by a
        // QPointer and the wait stops as soon as the pointer is null instead of running out its
        // time.
        QPointer<TerminalPaneView> pane = layers().pane(*id);
        // A running process is not enough: a "$" on the screen is taken as the prompt, the sign
        // that zsh is ready for typed input.
        if (!pane || !processEventsUntil([&] {
                return !pane || (pane->terminal()->process && pane->terminal()->process->running() &&
                                 screenText(*pane->terminal()).find("$") != std::string::npos);
            }))
            return nullptr;
        // The wait also succeeds when the pane has gone, so that case is reported here; null is
        // then returned and the caller's own assertion stops the test.
        if (!pane)
            ADD_FAILURE() << "the shell ended at once; errors: " << errorLog().entries().size();
        return pane;
    }
    // Sends the characters as they are and does not wait; the caller ends the line with "\r" to
    // press Enter.
    void type(TerminalPaneView& pane, const std::string& line) {
        pane.terminal()->send(std::string_view(line));
    }
    // Matches anywhere on the screen, the echo of the typed command included, so look for text
    // that only the output can hold: "corvanta=1" does not occur in a typed "corvanta=$CORVANTA".
    bool shows(TerminalPaneView& pane, const std::string& text) {
        return processEventsUntil([&] {
            return screenText(*pane.terminal()).find(text) != std::string::npos ||
                   joinedRows(*pane.terminal()).find(text) != std::string::npos;
        });
    }
    // Whether a line of the screen reads `text` and nothing more, on one row or wrapped over the
    // rows that follow it when it is wider than the pane.
    bool showsLine(TerminalPaneView& pane, const std::string& text) {
        return processEventsUntil([&] {
            const auto rows = pane.terminal()->snapshot().visibleRows;
            // Each row is tried as the start of the line, and following rows are added while the
            // text so far is a shorter beginning of the wanted one. In a pane ten columns wide,
            // "/tmp/orchard/topic" stands as "/tmp/orcha" and "rd/topic"; the first is a prefix,
            // the second completes it. A row such as "$ pwd" is no prefix and is not extended.
            // Rows are trimmed, so a text that wraps at a space would not match.
            for (std::size_t first = 0; first < rows.size(); ++first) {
                std::string line = QString::fromStdString(rows[first].text).trimmed().toStdString();
                for (auto next = first + 1;
                     line.size() < text.size() && text.starts_with(line) && next < rows.size(); ++next)
                    line += QString::fromStdString(rows[next].text).trimmed().toStdString();
                if (line == text)
                    return true;
            }
            return false;
        });
    }
};

TEST_F(Shells, AShellRunsARealZshInItsWorktreeAndEndsItsTabWhenItExits) {
    open();
    auto item = row("topic");
    list({item});
    dashboard().setSelection(item);
    setTab("shell");
    ASSERT_TRUE(layers().startButton()->isVisibleTo(utility()));
    QTest::mouseClick(layers().startButton()->button(), Qt::LeftButton);
    EXPECT_FALSE(layers().startButton()->isVisibleTo(utility()));
    auto* pane = runningShell(item.worktree.path);
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isActive());

    type(*pane, "pwd; echo \"editor=$EDITOR corvanta=$CORVANTA\"\r");
    // The whole line has to equal the path, so a prompt that merely contains it does not pass for
    // the output of pwd.
    EXPECT_TRUE(showsLine(*pane, item.worktree.path)) << screenText(*pane->terminal());
    EXPECT_TRUE(shows(*pane, "corvanta=1"))
        << "the session service's shell environment: " << screenText(*pane->terminal());

    // The pane is deleted after the shell exits; from here on it is followed through the QPointer,
    // not the raw pointer.
    QPointer<TerminalPaneView> watched(pane);
    type(*pane, "exit\r");
    ASSERT_TRUE(processEventsUntil([&] { return view().shells.isEmpty(); }));
    EXPECT_TRUE(processEventsUntil([&] { return watched.isNull(); }));
    EXPECT_TRUE(layers().startButton()->isVisibleTo(utility())) << "\"Start shell\" again";
}

TEST_F(Shells, TabsAreNumberedSelectedAndClosedPerWorktree) {
    open();
    auto item = row("topic");
    list({item});
    dashboard().setSelection(item);
    const auto& path = item.worktree.path;
    auto* add = utility()->tabStrip()->openShellButton();
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_FALSE(layers().strip()->isVisibleTo(utility())) << "one shell: no strip";
    // Without a strip the pane starts at the very top; once there are several shells, each pane,
    // hidden ones too, starts below the strip at stripInset.
    EXPECT_EQ(layers().pane(view().shells.all()[0].id)->geometry().top(), 0);
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(titles(path), (std::vector<std::string>{"Shell 1", "Shell 2", "Shell 3"}));
    auto ids = [&] {
        std::vector<std::int64_t> found;
        for (const auto& shell : view().shells.shells(path))
            found.push_back(shell.id);
        return found;
    };
    // Ids are copied out so that a closed shell can still be asked for by its old id.
    auto first = ids();
    EXPECT_EQ(view().shells.selected(path), first[2]);
    ASSERT_TRUE(layers().strip()->isVisibleTo(utility()));
    EXPECT_EQ(layers().strip()->height(), ShellTabStrip::barHeight);
    for (auto id : first)
        EXPECT_EQ(layers().pane(id)->geometry().top(), ShellLayers::stripInset);
    EXPECT_EQ(layers().strip()->closeButton(first[1])->accessibleName(), "Close Shell 2");

    // Closing Shell 2 and opening another gives a new Shell 2 with a new id, selected.
    QTest::mouseClick(layers().strip()->closeButton(first[1]), Qt::LeftButton);
    EXPECT_EQ(layers().pane(first[1]), nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    // Number 2 is free again and is reused, but the new tab goes to the end, which gives 1, 3, 2.
    EXPECT_EQ(titles(path), (std::vector<std::string>{"Shell 1", "Shell 3", "Shell 2"}));
    auto second = ids();
    // Panes and strip buttons are looked up by id, so a reused title must not bring back the
    // closed shell's id.
    EXPECT_NE(second[2], first[1]);
    EXPECT_EQ(view().shells.selected(path), second[2]);

    // Only the selected shell shows; selecting by title moves it.
    QTest::mouseClick(layers().strip()->titleButton(second[0]), Qt::LeftButton);
    EXPECT_EQ(view().shells.selected(path), second[0]);
    for (auto id : second)
        EXPECT_EQ(layers().pane(id)->isVisibleTo(utility()), id == second[0]);
    EXPECT_TRUE(layers().pane(second[0])->isActive());
    EXPECT_FALSE(layers().pane(second[1])->isActive());

    // Closing the selected first tab selects the next; closing the selected last, the one before.
    QTest::mouseClick(layers().strip()->closeButton(second[0]), Qt::LeftButton);
    // With the tabs in the order 1, 3, 2, closing Shell 1 selects Shell 3. Shell 2, the last, is
    // then selected and closed, and the selection falls back to Shell 3.
    EXPECT_EQ(view().shells.selected(path), second[1]);
    QTest::mouseClick(layers().strip()->titleButton(second[2]), Qt::LeftButton);
    QTest::mouseClick(layers().strip()->closeButton(second[2]), Qt::LeftButton);
    EXPECT_EQ(view().shells.selected(path), second[1]);
    EXPECT_FALSE(layers().strip()->isVisibleTo(utility())) << "back to one shell";

    // The close-all control of the tab strip ends the rest.
    setTab("shell");
    ASSERT_TRUE(utility()->tabStrip()->closeShellsButton()->isVisibleTo(utility()));
    QTest::mouseClick(utility()->tabStrip()->closeShellsButton(), Qt::LeftButton);
    EXPECT_TRUE(view().shells.isEmpty());
    EXPECT_FALSE(utility()->tabStrip()->closeShellsButton()->isVisibleTo(utility()));
    EXPECT_TRUE(layers().startButton()->isVisibleTo(utility()));
}

TEST_F(Shells, ManyTabsKeepTheirTitlesOnOneLineAndTheSelectedOneScrollsIntoView) {
    open(1000);
    auto item = row("topic");
    list({item});
    dashboard().setSelection(item);
    setTab("shell");
    for (int index = 0; index < 10; ++index)
        view().changeShells([&](ShellTabs& shells) { shells.open(item.worktree.path); });
    auto& strip = *layers().strip();
    auto shells = view().shells.shells(item.worktree.path);
    for (const auto& shell : shells) {
        auto* title = strip.titleButton(shell.id);
        // A title narrower than its size hint would be cut off or squeezed; the row has to grow
        // wider than the pane instead.
        EXPECT_GE(title->width(), title->sizeHint().width()) << shell.title();
        EXPECT_EQ(strip.tab(shell.id)->height(), ShellTabStrip::barHeight - 1);
    }
    auto* scroller = strip.scrollArea()->horizontalScrollBar();
    // Without this the scroll checks below would prove nothing: with a maximum of 0 the value is
    // both the maximum and 0.
    ASSERT_GT(scroller->maximum(), 0) << "the row scrolls";
    EXPECT_EQ(scroller->value(), scroller->maximum()) << "the newest, selected tab is in view";
    view().changeShells([&](ShellTabs& tabs) { tabs.select(shells[0].id); });
    EXPECT_EQ(scroller->value(), 0);
}

TEST_F(Shells, ClearShellClearsOnlyTheActiveShell) {
    open();
    auto first = row("first");
    auto second = row("second");
    list({first, second});
    setTab("shell");
    dashboard().setSelection(second);
    view().changeShells([&](ShellTabs& shells) { shells.open(second.worktree.path); });
    // The second row's shell has to be up before the selection moves on, so that the test has a
    // hidden shell that is really running.
    auto* hidden = runningShell(second.worktree.path);
    ASSERT_NE(hidden, nullptr);
    dashboard().setSelection(first);
    view().changeShells([&](ShellTabs& shells) { shells.open(first.worktree.path); });
    auto* shown = runningShell(first.worktree.path);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(hidden->isVisibleTo(utility())) << "another row's shell hides";
    EXPECT_TRUE(hidden->terminal()->process->running()) << "and runs on";

    auto marked = [](TerminalPaneView* pane) {
        return screenText(*pane->terminal()).find("marker-text") != std::string::npos;
    };
    auto mark = [](TerminalPaneView* pane) {
        // Fed straight into the terminal view, not typed into zsh, so the marker is there without
        // waiting for the shell. The leading line break keeps it off the prompt's row.
        pane->terminal()->feed(std::string_view("\r\nmarker-text\r\n"));
    };
    mark(shown);
    mark(hidden);
    // A clear request is a change of a stored counter, so each one writes a number different from
    // the last.
    auto clear = [&] {
        defaults().set(TerminalPaneView::clearShellRequestKey,
                       defaults().integer(TerminalPaneView::clearShellRequestKey) + 1);
        QCoreApplication::processEvents();
    };

    // Covered by the new-session form, the visible shell is not active.
    dashboard().setShowsNewSession(true);
    EXPECT_FALSE(shown->isActive());
    clear();
    EXPECT_TRUE(marked(shown));
    dashboard().setShowsNewSession(false);
    EXPECT_TRUE(shown->isActive());

    clear();
    EXPECT_FALSE(marked(shown));
    EXPECT_TRUE(marked(hidden));

    // Back on the other row, its scroll-back is as it was.
    dashboard().setSelection(second);
    EXPECT_TRUE(hidden->isVisibleTo(utility()));
    EXPECT_TRUE(marked(hidden));
}

TEST_F(Shells, AWorktreeThatLeavesTheDashboardHangsUpItsShells) {
    open();
    auto keep = row("keep");
    auto gone = row("gone");
    list({keep, gone});
    setTab("shell");
    dashboard().setSelection(gone);
    view().changeShells([&](ShellTabs& shells) { shells.open(gone.worktree.path); });
    auto* pane = runningShell(gone.worktree.path);
    ASSERT_NE(pane, nullptr);
    // Taken while the pane still exists, because the process object cannot be asked once the pane
    // is deleted.
    const pid_t shell = pane->terminal()->process->processId();
    QPointer<TerminalPaneView> watched(pane);

    // Selecting the other row first only hides the shell; what ends it is the row's absence from
    // the next list.
    dashboard().setSelection(keep);
    std::filesystem::remove_all(gone.worktree.path);
    list({keep});
    EXPECT_TRUE(view().shells.shells(gone.worktree.path).empty());
    ASSERT_TRUE(processEventsUntil([&] { return watched.isNull(); }));
    // Signal 0 delivers nothing and only asks whether the process exists. A child that has exited
    // but has not been reaped still counts as existing, hence the wait.
    EXPECT_TRUE(processEventsUntil([&] { return kill(shell, 0) != 0; })) << "the shell was hung up";
}

TEST_F(Shells, ANewShellRequestOpensOneOnlyForASelectedRow) {
    open();
    auto item = row("topic");
    list({item});
    auto request = [&] {
        defaults().set(RootView::newShellRequestKey, defaults().integer(RootView::newShellRequestKey) + 1);
    };
    request();
    EXPECT_TRUE(view().shells.isEmpty());
    dashboard().setSelection(item);
    request();
    // Exactly one shell shows that the earlier request was dropped, not held back until a row was
    // selected.
    EXPECT_EQ(titles(item.worktree.path), std::vector<std::string>{"Shell 1"});
}

} // namespace
} // namespace corvanta::testing
