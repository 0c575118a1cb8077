/*
 * Follows which panes WorktreePanes holds while the selection and the list of rows change. A
 * visited row with a session keeps its one widget, hidden behind the selected one; a row that
 * leaves the list, or whose session ends or changes name, loses it. The fixture hands the keeper
 * two callbacks that log what is built and what is updated, so a needless rebuild shows up in the
 * log. Removed panes may be waiting for deferred deletion, so tests call collectDeleted() before
 * they ask whether a widget is gone.
 */
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "CorvantaUI/Terminal/WidgetVisibility.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "TestSupport/TestApplication.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// The path follows from the name: "a" gives /work/app-a. With nullopt the item has no session at
// all, which is different from a session with an empty name.
WorktreeItem row(const std::string& name, std::optional<std::string> session) {
    WorktreeItem item;
    item.worktree.repositoryName = "app";
    item.worktree.repositoryPath = "/work/app";
    item.worktree.branch = name;
    item.worktree.path = "/work/app-" + name;
    if (session) {
        item.session = AgentSession{};
        item.session->name = *session;
    }
    return item;
}

class KeeperTest : public ::testing::Test {
protected:
    KeeperTest() { testApplication(); }

    // The callbacks capture the fixture, so a keeper must not outlive the test body. Each label is
    // created with the parent it is given, which makes Qt its owner.
    WorktreePanes::Content content() {
        return {[this](const WorktreeItem& item, bool, QWidget* parent) -> QWidget* {
                    // One entry is added for each pane built, so a rebuilt pane would appear
                    // twice.
                    made.push_back(item.id());
                    auto* label = new QLabel(QString::fromStdString(item.id()), parent);
                    return label;
                },
                [this](QWidget&, const WorktreeItem& item, bool isSelected) {
                    updates.emplace_back(item.id(), isSelected);
                }};
    }

    // Carries out the deletions queued by deleteLater() at once. No event loop runs in these
    // tests, so without this call a dropped widget would still exist and its QPointer would not be
    // null.
    static void collectDeleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The path of the pane in sight, or none.
    static std::optional<std::string> visible(const WorktreePanes& keeper) {
        // Goes through all the shown paths without stopping at the first match, so that a second
        // pane in sight is reported as a failure.
        std::optional<std::string> found;
        for (const auto& path : keeper.shownPaths())
            if (isOnScreen(*keeper.pane(path))) {
                EXPECT_FALSE(found) << "two panes in sight";
                found = path;
            }
        return found;
    }

    std::vector<std::string> made;
    std::vector<std::pair<std::string, bool>> updates;
    // Rows a and b have sessions and c has none. That decides whether a pane survives losing the
    // selection.
    WorktreeItem a = row("a", "corvanta--app--a--claude");
    WorktreeItem b = row("b", "corvanta--app--b--codex");
    WorktreeItem c = row("c", std::nullopt);
};

TEST_F(KeeperTest, AVisitedRowKeepsItsOnePaneHiddenBehindTheSelection) {
    WorktreePanes keeper({a, b, c}, a, content());
    keeper.resize(400, 300);
    keeper.show();
    // A QPointer turns null when its widget is deleted, so comparing it with pane() later also
    // catches a pane that was destroyed and built anew at the same address.
    QPointer<QWidget> paneA = keeper.pane(a.id());
    ASSERT_TRUE(paneA);

    keeper.setSelection(b);
    QPointer<QWidget> paneB = keeper.pane(b.id());
    EXPECT_EQ(keeper.pane(a.id()), paneA.data());
    // The selected row's path comes last. Selecting a again below turns the order into b, a.
    EXPECT_EQ(keeper.shownPaths(), (std::vector<std::string>{a.id(), b.id()}));
    EXPECT_EQ(visible(keeper), b.id());

    keeper.setSelection(a);
    collectDeleted();
    EXPECT_EQ(keeper.pane(a.id()), paneA.data()) << "never rebuilt";
    EXPECT_EQ(keeper.pane(b.id()), paneB.data()) << "kept, hidden";
    EXPECT_EQ(keeper.shownPaths(), (std::vector<std::string>{b.id(), a.id()}));
    EXPECT_EQ(visible(keeper), a.id());
    // Three selections, a, b and a again, led to only two builds.
    EXPECT_EQ(made, (std::vector<std::string>{a.id(), b.id()}));
    EXPECT_EQ(updates.back(), std::pair(a.id(), true));
    // visited() holds session names, not paths, which is why a renamed session counts as not yet
    // visited.
    EXPECT_EQ(keeper.visited(),
              (std::set<std::string>{"corvanta--app--a--claude", "corvanta--app--b--codex"}));
}

TEST_F(KeeperTest, RowsThatStopBeingShownTakeTheirPanesWithThem) {
    struct Case {
        const char* name;
        // From selecting the row under test and then `a`, what the window lists next.
        WorktreeItem tested;
        // Receives the tested row and returns the list for setItems(), so a case can leave the row
        // out, alter its session or pass it on unchanged.
        std::function<std::vector<WorktreeItem>(const WorktreeItem&)> next;
        bool keptAfter;
    };
    const std::vector<Case> cases{
        {"a row without a session, deselected", c,
         [&](const WorktreeItem& t) {
             return std::vector{a, t};
         },
         false},
        {"a row whose session ended", b,
         [&](const WorktreeItem& t) {
             return std::vector{a, t.withoutSession()};
         },
         false},
        {"a row that left the list", b, [&](const WorktreeItem&) { return std::vector{a}; }, false},
        {"a row with a new session", b,
         [&](const WorktreeItem& t) {
             // The row is the same, but its session name goes from codex to claude. The hidden
             // pane belonged to the old session and must go.
             return std::vector{a, t.withSession(AgentSession{"corvanta--app--b--claude"})};
         },
         false},
        {"a row that stays", b,
         [&](const WorktreeItem& t) {
             return std::vector{a, t};
         },
         true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The tested row starts out selected so that its pane gets built; only then does the
        // selection move to a and the list change.
        WorktreePanes keeper({a, entry.tested}, entry.tested, content());
        QPointer<QWidget> tested = keeper.pane(entry.tested.id());
        ASSERT_TRUE(tested);
        keeper.setSelection(a);
        keeper.setItems(entry.next(entry.tested));
        collectDeleted();
        // The first check proves that the widget itself was destroyed or kept, the second that the
        // keeper's lookup agrees.
        EXPECT_EQ(!tested.isNull(), entry.keptAfter);
        EXPECT_EQ(keeper.pane(entry.tested.id()) != nullptr, entry.keptAfter);
    }
}

TEST_F(KeeperTest, ANewSessionInAKeptRowIsShownOnlyWhenSelectedAgain) {
    WorktreePanes keeper({a, b}, b, content());
    keeper.setSelection(a);
    const auto renewed = b.withSession(AgentSession{"corvanta--app--b--claude"});
    keeper.setItems({a, renewed});
    collectDeleted();
    // The old name of b has been dropped, and the new one is not added merely because the list
    // contains it.
    EXPECT_EQ(keeper.visited(), (std::set<std::string>{"corvanta--app--a--claude"}));
    keeper.setSelection(renewed);
    ASSERT_TRUE(keeper.pane(b.id()));
    keeper.setSelection(a);
    EXPECT_TRUE(keeper.pane(b.id())) << "its new name was remembered when selected";
}

TEST_F(KeeperTest, WithNoSelectionNothingIsInSightAndKeptPanesLive) {
    WorktreePanes keeper({a, b}, a, content());
    keeper.resize(400, 300);
    keeper.show();
    keeper.setSelection(b);
    keeper.setSelection(std::nullopt);
    collectDeleted();
    // Clearing the selection hides the panes but neither drops nor reorders them, so b, selected
    // last, is still at the end.
    EXPECT_EQ(keeper.shownPaths(), (std::vector<std::string>{a.id(), b.id()}));
    EXPECT_EQ(visible(keeper), std::nullopt);
}

TEST_F(KeeperTest, ASelectedRowOutsideTheListIsShownOnTop) {
    auto outside = row("elsewhere", "corvanta--other--x--claude");
    WorktreePanes keeper({a, b}, a, content());
    keeper.resize(400, 300);
    keeper.show();
    // This row is never passed to setItems(), so its pane comes from the selection alone.
    keeper.setSelection(outside);
    EXPECT_EQ(keeper.shownPaths(), (std::vector<std::string>{a.id(), outside.id()}));
    EXPECT_EQ(visible(keeper), outside.id());
}

TEST_F(KeeperTest, SwitchingRowsKeepsATerminalAndItsScrollback) {
    std::map<std::string, PaneTerminalView*> terminals;
    // The update callback is null here, so the keeper has to manage without one when the selection
    // changes.
    WorktreePanes::Content terminalContent{[&](const WorktreeItem& item, bool, QWidget* parent) -> QWidget* {
                                               auto* view = new PaneTerminalView(parent);
                                               terminals[item.id()] = view;
                                               return view;
                                           },
                                           nullptr};
    WorktreePanes keeper({a, b}, a, terminalContent);
    keeper.resize(640, 300);
    keeper.show();
    QPointer<PaneTerminalView> first = terminals[a.id()];
    // 200 lines are far more than a view 300 pixels high can show, so the first ones end up in the
    // scrollback.
    for (int line = 1; line <= 200; ++line)
        first->feed("history-line-" + std::to_string(line) + "\r\n");

    keeper.setSelection(b);
    keeper.setSelection(a);
    collectDeleted();
    // A rebuilt terminal would replace its entry in the map and leave the size at 2, so the
    // pointer has to be compared too.
    ASSERT_EQ(keeper.pane(a.id()), first.data());
    EXPECT_EQ(terminals.size(), 2u);
    // 1000 exceeds the 200 lines fed, so the view ends up at its oldest line.
    first->scrollViewport(1000);
    bool sawFirstLine = false;
    // The text must equal "history-line-1" or have a space after the 1. A plain prefix test would
    // also accept history-line-10 or history-line-100.
    for (const auto& shown : first->snapshot().visibleRows)
        sawFirstLine =
            sawFirstLine || shown.text.rfind("history-line-1 ", 0) == 0 || shown.text == "history-line-1";
    EXPECT_TRUE(sawFirstLine) << "the scrollback is the one drawn before switching";
}

} // namespace
} // namespace corvanta::testing
