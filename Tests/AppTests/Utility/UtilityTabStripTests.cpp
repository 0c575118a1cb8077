/*
 * Tests the tab strip on its own, without a window around it, and the table of tabs behind it.
 * Strip and tests share one stored value, the selected tab: clicks write it, and the strip follows
 * writes made straight into the store. The callbacks for opening and closing shells are replaced
 * by recorders, and unread errors reach the badge through a log owned by the fixture.
 */
#include "AppTests/Support/AppRig.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "Utility/PlainButton.h"
#include "Utility/UtilityTab.h"
#include "Utility/UtilityTabStrip.h"

#include <QEnterEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// The array's order is the strip's order, since each entry is compared with allCases at the same
// index. A new tab therefore needs a line here at its own place.
TEST(UtilityTabCases, RawValuesTitlesHelpAndShortcutsInStripOrder) {
    struct Case {
        UtilityTab tab;
        const char* raw;
        const char* title;
        const char* hint;
        const char* help;
    };
    const Case cases[] = {
        {UtilityTab::review, "review", "Review", "Ctrl+1",
         "The worktree's diff with per-line rejection and commit message editing"},
        {UtilityTab::pullRequests, "pullRequests", "PRs", "Ctrl+2",
         "Open pull requests for this worktree's branch, with review comments and check results"},
        {UtilityTab::editor, "editor", "Editor", "Ctrl+3",
         "Find files fuzzily or search contents with ripgrep, then edit them in place"},
        {UtilityTab::shell, "shell", "Shell", "Ctrl+4",
         "A host-user shell in this worktree; it survives tab switches and lives and dies with the app"},
        {UtilityTab::browser, "browser", "Browser", "Ctrl+5",
         "An embedded browser for dev servers the agent starts and pull request pages; logins persist"},
        {UtilityTab::errors, "errors", "Messages", "Ctrl+6",
         "Every failure and status message this session, in full and copyable"},
    };
    // Has to be an ASSERT: the loop indexes allCases up to the table's length and would run past a
    // shorter list.
    ASSERT_EQ(UtilityTabs::allCases.size(), std::size(cases));
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        EXPECT_EQ(UtilityTabs::allCases[index], c.tab) << c.raw;
        EXPECT_EQ(UtilityTabs::rawValue(c.tab), c.raw);
        EXPECT_EQ(UtilityTabs::make(c.raw), c.tab);
        EXPECT_EQ(UtilityTabs::title(c.tab).toStdString(), c.title);
        EXPECT_EQ(UtilityTabs::shortcutHint(c.tab).toStdString(), c.hint);
        EXPECT_EQ(UtilityTabs::help(c.tab).toStdString(), c.help);
    }
    // Raw values match exactly, with case and spaces; "messages" is refused because that tab's raw
    // value is "errors". shown() turns each refusal into review.
    for (const char* other : {"", "Review", "messages", "review ", "pullrequests"}) {
        EXPECT_EQ(UtilityTabs::make(other), std::nullopt) << other;
        EXPECT_EQ(UtilityTabs::shown(other), UtilityTab::review) << other;
    }
}

// Records the key of every write.
class RecordingDefaults : public InMemoryUserDefaults {
public:
    // Notes the key before passing the write on, so a write of an unchanged value is recorded as
    // well.
    void set(const std::string& key, std::optional<Value> value) override {
        written.push_back(key);
        InMemoryUserDefaults::set(key, std::move(value));
    }
    std::vector<std::string> written;
};

// Strips from make() keep using this fixture through the callback's captured this, so they must be
// destroyed before it; the tests hold them in locals.
class TabStrip : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is built.
    TabStrip() { testApplication(); }

    std::unique_ptr<UtilityTabStrip> make(std::function<void()> onCloseShells = nullptr) {
        auto strip = std::make_unique<UtilityTabStrip>(
            [this] { opened.push_back(store.string(UtilityTabTarget::key).value_or("")); },
            std::move(onCloseShells), defaults, log);
        strip->resize(strip->sizeHint());
        return strip;
    }
    std::string tab() const { return store.string(UtilityTabTarget::key).value_or("(none)"); }
    QString badge(UtilityTabStrip& strip) const { return strip.tabButton(UtilityTab::errors)->badge(); }

    RecordingDefaults store;
    // Declared after store, because members are built in order and this one is handed store.
    ObservableDefaults defaults{store};
    ErrorLog log;
    std::vector<std::string> opened; // the tab stored at each opening of a shell
};

TEST_F(TabStrip, EachButtonWritesItsTabAndCarriesItsHelp) {
    auto strip = make();
    strip->show();
    for (auto each : UtilityTabs::allCases) {
        QTest::mouseClick(strip->tabButton(each), Qt::LeftButton);
        EXPECT_EQ(tab(), UtilityTabs::rawValue(each));
    }
    // Clicking the selected tab writes the same value again and nothing else.
    store.written.clear();
    QTest::mouseClick(strip->tabButton(UtilityTab::errors), Qt::LeftButton);
    EXPECT_EQ(tab(), "errors");
    EXPECT_EQ(store.written, std::vector<std::string>{"utilityTab"});
    EXPECT_EQ(strip->tabButton(UtilityTab::shell)->toolTip(),
              "A host-user shell in this worktree; it survives tab switches and lives and dies with the app "
              "(Ctrl+4)");
    EXPECT_EQ(strip->openShellButton()->toolTip(), "Open another shell in this worktree (Ctrl+Shift+T)");
    EXPECT_EQ(strip->openShellButton()->accessibleName(), "New shell");
}

// The correction waits for the strip to be shown. After that, a bad value written straight into
// the store is replaced at once, with no event loop turn needed.
TEST_F(TabStrip, AnUnknownStoredTabBecomesReviewOnceTheStripIsShown) {
    store.set(UtilityTabTarget::key, "messages");
    auto strip = make();
    EXPECT_EQ(tab(), "messages") << "not yet seen";
    strip->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(tab(), "review");
    store.set(UtilityTabTarget::key, "nonsense");
    EXPECT_EQ(tab(), "review");
}

// Twelve reports among two notes must read "12", and after markRead() the next report counts from
// 1, not 13.
TEST_F(TabStrip, TheBadgeCountsUnreadErrorsOnly) {
    auto strip = make();
    strip->show();
    EXPECT_TRUE(badge(*strip).isEmpty());
    log.note("Pushed `topic`");
    EXPECT_TRUE(badge(*strip).isEmpty()) << "notes never count";
    for (int index = 0; index < 12; ++index)
        log.report("push failed " + std::to_string(index));
    log.note("another note");
    EXPECT_EQ(badge(*strip), "12");
    EXPECT_FALSE(strip->tabButton(UtilityTab::errors)->badgeRect().isEmpty());
    log.markRead();
    EXPECT_TRUE(badge(*strip).isEmpty());
    log.report("again");
    EXPECT_EQ(badge(*strip), "1");
}

// The callback saves the tab stored at the moment it runs. Starting from review, a recorded
// "shell" shows that the tab was written first, and the single entry shows that one click opened
// one shell.
TEST_F(TabStrip, TheAddShellButtonSwitchesToTheShellTabBeforeOpening) {
    auto strip = make();
    strip->show();
    store.set(UtilityTabTarget::key, "review");
    QTest::mouseClick(strip->openShellButton(), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"shell"});
}

TEST_F(TabStrip, TheCloseAllControlShowsOnlyOnTheShellTabOfAWorktreeWithShells) {
    int closings = 0;
    struct Case {
        const char* tab;
        bool hasShells;
        bool shown;
    };
    const Case cases[] = {
        {"shell", true, true}, {"review", true, false}, {"shell", false, false}, {"errors", false, false}};
    auto strip = make();
    strip->show();
    for (const auto& c : cases) {
        store.set(UtilityTabTarget::key, c.tab);
        // A null callback is how the strip learns that the worktree has no shells.
        strip->setOnCloseShells(c.hasShells ? std::function<void()>([&] { ++closings; }) : nullptr);
        EXPECT_EQ(strip->closeShellsButton()->isVisibleTo(strip.get()), c.shown)
            << c.tab << (c.hasShells ? " with shells" : " without shells");
    }
    // The last case left the errors tab and no callback, so both are set again before the click.
    // The count of 1 also shows that nothing in the loop ran the callback.
    store.set(UtilityTabTarget::key, "shell");
    strip->setOnCloseShells([&] { ++closings; });
    QTest::mouseClick(strip->closeShellsButton(), Qt::LeftButton);
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(strip->closeShellsButton()->accessibleName(), "Close all shells");
}

// A leave can arrive after the next tab's enter. It may therefore clear the hover only if its own
// tab still holds it: after entering review, entering editor and leaving review, the hover stays
// on editor.
TEST_F(TabStrip, ALateLeaveDoesNotClearTheNextTabsHover) {
    auto strip = make();
    strip->show();
    auto enter = [&](UtilityTab tab) {
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(strip->tabGroup(tab), &event);
    };
    auto leave = [&](UtilityTab tab) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(strip->tabGroup(tab), &event);
    };
    enter(UtilityTab::review);
    enter(UtilityTab::editor);
    leave(UtilityTab::review);
    EXPECT_EQ(strip->hovered(), std::optional<std::string>("editor"));
    leave(UtilityTab::editor);
    EXPECT_EQ(strip->hovered(), std::nullopt);
}

} // namespace
} // namespace corvanta::testing
