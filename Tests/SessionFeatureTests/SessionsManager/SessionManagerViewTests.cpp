// The page's states, reloads and actions over replaced service calls; the live server is in
// SessionManagerLiveTests.

#include "CorvantaUI/Controls/BusyButton.h"
#include "SessionManagerTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The last field stays empty here; the test of outside text fills it and reads it back as the
// row's detail.
SessionOverview session(const std::string& name, double cpu = 1, std::int64_t megabytes = 10) {
    return {name, "/home/me/worktrees/app/" + name, cpu, megabytes, std::nullopt};
}

// A page whose service calls answer what the test sets, on workers as the real ones do.
struct Page {
    QApplication& application = testApplication();
    SessionFixture fixture;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<ProcessRunner> processes = std::make_shared<FoundationProcessRunner>();
    BrowserPanes browsers;
    std::vector<std::string> closed;

    // The replaced calls run off the test's thread, so they hold this while they copy the answers
    // or add to the records below.
    std::mutex mutex;
    std::vector<SessionOverview> listed;
    SessionManagerView::Usage measured;
    std::vector<std::vector<int>> measuredIds;
    std::vector<std::string> kills;
    std::function<void()> onKill = [] {};
    std::shared_ptr<Door> listDoor;
    std::atomic<int> listings = 0;

    // Declared last so that it is destroyed first, before the members that were handed to it or
    // that its calls use.
    std::unique_ptr<SessionManagerView> view;

    Page() {
        view = std::make_unique<SessionManagerView>(
            sessionService(fixture, QuoltClient(processes, SandvaultLauncher{"ann"}, false), processes,
                           defaults),
            [this](const std::string& path) { closed.push_back(path); }, browsers, *defaults);
        view->listSessions = [this] {
            std::shared_ptr<Door> door;
            std::vector<SessionOverview> answer;
            {
                std::lock_guard lock(mutex);
                // The door and the answer are copied together before the wait, so a held call
                // still returns the list as it stood when the call began. The test of two reloads
                // depends on this. The lock is dropped before the door, or list() would block for
                // as long as the call is held.
                door = listDoor;
                answer = listed;
            }
            // Counted before the door, so this tells how many listings have started, not how many
            // have ended.
            ++listings;
            if (door)
                door->pass();
            return answer;
        };
        view->measure = [this](const std::vector<int>& ids) {
            std::lock_guard lock(mutex);
            measuredIds.push_back(ids);
            return measured;
        };
        view->kill = [this](const std::string& name) {
            {
                std::lock_guard lock(mutex);
                kills.push_back(name);
            }
            // Runs with the mutex released, because the hook may wait at a door or call list(),
            // which locks the same mutex.
            onKill();
        };
        view->resize(720, 640);
    }
    ~Page() {
        // A call left at a closed door would keep its worker waiting for ever. Only the door now
        // in listDoor is opened: a test that takes its door out, or waits at one in onKill, opens
        // that one itself.
        if (listDoor)
            listDoor->open();
    }

    void list(std::vector<SessionOverview> sessions) {
        std::lock_guard lock(mutex);
        listed = std::move(sessions);
    }
    void reloaded() {
        // Waits with the event loop running instead of blocking on the result, so that work queued
        // for this thread can still be done.
        auto reloading = view->reload();
        ASSERT_TRUE(QTest::qWaitFor([&] { return reloading.isReady(); }, 15000));
    }
    void shownAndLoaded() {
        // The count from before show() makes the wait end on a listing that started after it, not
        // on an earlier one.
        int before = listings;
        view->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return listings > before && view->hasLoaded(); }, 15000));
        // The refresh button must be free as well, so that a test can tap it next and know that
        // the busy state comes from its own tap.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->refreshButton()->isBusy(); }, 15000));
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> found;
        for (const auto& entry : view->shownEntries())
            found.push_back(entry.title);
        return found;
    }
    // The action a session row offers: "Kill", "Killing" or "Killed".
    std::string action(const std::string& name) const {
        // A missing row gets a text of its own, so a test can check that a row has gone with the
        // same comparison it uses for the buttons.
        auto* row = view->row(name);
        if (!row)
            return "no row";
        // A killed button that could still be pressed gives a different text, so a match with
        // "Killed" also proves that it is disabled.
        if (row->isKilled())
            return row->killedButton()->isEnabled() ? "Killed, enabled" : "Killed";
        return row->killButton()->isBusy() ? "Killing" : "Kill";
    }
};

TEST(SessionManagerView, WaitsForTheFirstReloadThenShowsTheListOrNothingRunning) {
    struct Case {
        const char* name;
        std::vector<SessionOverview> sessions;
        std::vector<BrowserPane> pages;
        SessionManagerView::Body body;
        std::vector<std::string> titles;
    };
    // The last case names b before a, so it passes only when the page keeps the order the service
    // gave. In the second case a pane recorded with an empty text gets the title "Blank page".
    const std::vector<Case> cases{
        {"nothing", {}, {}, SessionManagerView::Body::nothingRunning, {}},
        {"a browser page alone",
         {},
         {{"/w/site", "", std::nullopt}},
         SessionManagerView::Body::list,
         {"Blank page"}},
        {"sessions first, then pages",
         {session("b"), session("a")},
         {{"/w/site", "http://x/", 7}},
         SessionManagerView::Body::list,
         {"b", "a", "http://x/"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Page page;
        page.list(test.sessions);
        for (const auto& each : test.pages)
            page.browsers.record(each);
        // The panes are already recorded here, but they do not end the waiting state; the first
        // load does.
        EXPECT_EQ(page.view->body(), SessionManagerView::Body::waiting);
        page.shownAndLoaded();
        EXPECT_EQ(page.view->body(), test.body);
        EXPECT_EQ(page.titles(), test.titles);
    }
}

TEST(SessionManagerView, MeasuresOnlyPagesWithAProcessAndAnEmptyListRunsNothing) {
    Page page;
    page.browsers.record({"/w/a", "a", 11});
    page.browsers.record({"/w/b", "b", std::nullopt});
    page.browsers.record({"/w/c", "c", 13});
    page.measured = {{11, {50.0, 100}}};
    page.shownAndLoaded();
    // One call asks about 11 and 13 together, and b is left out because it has no process. The
    // answer holds 11 alone, so c was asked about and still shows an empty usage text.
    EXPECT_EQ(page.measuredIds, (std::vector<std::vector<int>>{{11, 13}}));
    EXPECT_EQ(page.view->row("/w/a")->usageText().toStdString(), "50% · 100 MB");
    EXPECT_EQ(page.view->row("/w/b")->usageText().toStdString(), "");
    EXPECT_EQ(page.view->row("/w/c")->usageText().toStdString(), "");

    // This leaves b, which has no process id. The replaced call would still answer for 11, so the
    // empty browserUsage() below shows that the old figures were dropped and not just left
    // unasked.
    page.browsers.remove("/w/a");
    page.browsers.remove("/w/c");
    page.reloaded();
    EXPECT_EQ(page.measuredIds.size(), 1u); // no page with a process: no process listing
    EXPECT_TRUE(page.view->browserUsage().empty());
}

TEST(SessionManagerView, RefreshKeepsTheListOnScreenUntilItsReloadEnds) {
    Page page;
    page.list({session("a")});
    page.shownAndLoaded();
    auto door = std::make_shared<Door>();
    {
        // Door and list change under one lock, so a listing sees both old values or both new ones.
        std::lock_guard lock(page.mutex);
        page.listDoor = door;
        page.listed = {session("b")};
    }
    page.view->refreshButton()->tap();
    // One caller at the door means that the tap's listing has begun and cannot end, which makes
    // the checks below independent of timing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return door->waiting() == 1; }, 15000));
    EXPECT_TRUE(page.view->refreshButton()->isBusy());
    EXPECT_EQ(page.view->body(), SessionManagerView::Body::list);
    EXPECT_EQ(page.titles(), (std::vector<std::string>{"a"}));
    door->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.view->refreshButton()->isBusy(); }, 15000));
    EXPECT_EQ(page.titles(), (std::vector<std::string>{"b"}));
}

TEST(SessionManagerView, OfTwoReloadsTheLastToFinishWritesLast) {
    Page page;
    page.list({session("first")});
    auto door = std::make_shared<Door>();
    page.listDoor = door;
    // This reload has already copied "first" as its answer when it stops at the door.
    auto slow = page.view->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return door->waiting() == 1; }, 15000));
    {
        std::lock_guard lock(page.mutex);
        // With no door set, the second reload runs straight through while the first stays held
        // with its older list.
        page.listDoor = nullptr;
        page.listed = {session("second")};
    }
    page.reloaded();
    EXPECT_EQ(page.titles(), (std::vector<std::string>{"second"}));
    door->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.isReady(); }, 15000));
    // The start order does not count: the held reload ends last, so its older "first" replaces
    // "second".
    EXPECT_EQ(page.titles(), (std::vector<std::string>{"first"}));
}

TEST(SessionManagerView, NothingIsWrittenAfterThePageHasGone) {
    Page page;
    auto door = std::make_shared<Door>();
    page.listDoor = door;
    page.view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return door->waiting() == 1; }, 15000));
    // Only the view goes while the listing is held. The Page that the call refers to lives until
    // the end of the test, and the door is held by shared pointers.
    page.view.reset();
    door->open();
    // The call ends on its worker; its answer has no page to go to, and nothing crashes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return door->waiting() == 0; }, 15000));
    // Lets whatever the ended call may have queued for this thread run inside the test, where a
    // touch on the destroyed view would show.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

TEST(SessionManagerView, KillShowsKillingThenKilledAndAReloadDecidesWhatStays) {
    struct Case {
        const char* name;
        bool killWorks;
        std::string afterReload;
        std::set<std::string> killedAfterReload;
    };
    const std::vector<Case> cases{
        {"the session ends: its row goes", true, "no row", {}},
        {"the session survives: Kill is offered again", false, "Kill", {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Page page;
        // The figure 123.4 is there to show the rounding: with 2048 the row reads "123% · 2048
        // MB".
        page.list({session("a", 123.4, 2048), session("b")});
        page.shownAndLoaded();
        auto door = std::make_shared<Door>();
        // Runs on the kill's worker. When the kill is to fail, the list is left alone and goes on
        // naming a, as a surviving session would.
        page.onKill = [&page, door, works = test.killWorks] {
            door->pass();
            if (works)
                page.list({session("b")});
        };
        page.view->row("a")->killButton()->tap();
        ASSERT_TRUE(QTest::qWaitFor([&] { return door->waiting() == 1; }, 15000));
        EXPECT_EQ(page.action("a"), "Killing");
        // Only the tapped row turns busy; the other session can still be killed meanwhile.
        EXPECT_EQ(page.action("b"), "Kill");
        door->open();
        // Both cases get here, because the row turns to "Killed" when the call returns, whether or
        // not the session has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.action("a") == "Killed"; }, 15000));
        EXPECT_EQ(page.kills, (std::vector<std::string>{"a"}));
        // The row keeps its last measure; the page does not reload by itself.
        EXPECT_EQ(page.view->row("a")->usageText().toStdString(), "123% · 2048 MB");
        EXPECT_EQ(page.view->killed(), (std::set<std::string>{"a"}));

        // This list is asked for after the kill. Without a in it the row goes; with a still in it
        // the mark is taken off and Kill comes back. The killed set ends empty either way.
        page.reloaded();
        EXPECT_EQ(page.action("a"), test.afterReload);
        EXPECT_EQ(page.view->killed(), test.killedAfterReload);
    }
}

TEST(SessionManagerView, AReloadUnderWayWhenTheKillEndsKeepsKilled) {
    Page page;
    page.list({session("a")});
    page.shownAndLoaded();
    // A reload reads the list before the kill has ended, so its list still names the session.
    auto door = std::make_shared<Door>();
    page.listDoor = door;
    auto reloading = page.view->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return door->waiting() == 1; }, 15000));
    // The default onKill does nothing, so this kill ends at once while the reload is still held at
    // the door.
    page.view->row("a")->killButton()->tap();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.action("a") == "Killed"; }, 15000));
    door->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloading.isReady(); }, 15000));
    // A list asked for before the kill ended is no proof that the kill failed, so it must not take
    // the mark away.
    EXPECT_EQ(page.action("a"), "Killed");
    // The next reload, started after the kill, finds it still there: that kill did not work.
    {
        std::lock_guard lock(page.mutex);
        page.listDoor = nullptr;
    }
    page.reloaded();
    EXPECT_EQ(page.action("a"), "Kill");
}

TEST(SessionManagerView, CloseCallsTheActionWithThePathAndTheRowFollowsTheRegistry) {
    Page page;
    page.browsers.record({"/w/one", "http://a/", 5});
    page.browsers.record({"/w/two", "", std::nullopt});
    page.shownAndLoaded();
    page.view->row("/w/two")->closeButton()->click();
    EXPECT_EQ(page.closed, (std::vector<std::string>{"/w/two"}));
    EXPECT_NE(page.view->row("/w/two"), nullptr); // closing is the main window's business
    page.browsers.remove("/w/two");
    // The row goes as soon as the registry drops the pane; no reload runs in between.
    EXPECT_EQ(page.view->row("/w/two"), nullptr);
    EXPECT_EQ(page.titles(), (std::vector<std::string>{"http://a/"}));
    // No session is listed, so removing the last pane changes the whole body, again without a
    // reload.
    page.browsers.remove("/w/one");
    EXPECT_EQ(page.view->body(), SessionManagerView::Body::nothingRunning);
}

TEST(SessionManagerView, OutsideTextIsShownAsWritten) {
    Page page;
    // Each text from outside holds something that would be read as markup. The location leaves out
    // the leading "/w/" of the path and keeps the rest letter for letter.
    page.list({{"<b>bold</b>", "/w/<img src=x>/a b/c", 0, 0, "<i>1</i>"}});
    page.browsers.record({"/w/p", "<script>alert(1)</script>", 3});
    page.shownAndLoaded();
    auto* row = page.view->row("<b>bold</b>");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->titleText().toStdString(), "<b>bold</b>");
    EXPECT_EQ(row->detailText().toStdString(), "<i>1</i>");
    EXPECT_EQ(row->locationText().toStdString(), "<img src=x>/a b/c");
    // A QLabel left at its default format guesses whether its text is rich, and would draw tags
    // like these as formatting. Each label therefore has to be set to plain text.
    for (const char* name : {"title", "detail", "location", "usage"})
        EXPECT_EQ(row->findChild<QLabel*>(name)->textFormat(), Qt::PlainText) << name;
    EXPECT_EQ(page.view->row("/w/p")->titleText().toStdString(), "<script>alert(1)</script>");
}

} // namespace

namespace {

TEST(SessionManagerView, TitlesShowWholeWhenThereIsRoomAndAreCutWhenNot) {
    Page page;
    // 15 + 300 + 8 makes 323 characters, too many for a page 720 wide.
    const std::string longName = "corvanta--app--" + std::string(300, 'x') + "--claude";
    page.list({session("corvanta--app--short--claude"), session(longName)});
    page.browsers.record({"/w/p", "http://127.0.0.1:34671/", 3});
    page.shownAndLoaded();
    // Layout work may still be queued after the load, and the cut depends on the final width, so
    // pending events run before the labels are read.
    QCoreApplication::processEvents();
    // Reads the label's own text, since that is the one that is cut to fit.
    auto drawn = [&](const std::string& identity) {
        return page.view->row(identity)->findChild<QLabel*>("title")->text().toStdString();
    };
    EXPECT_EQ(drawn("corvanta--app--short--claude"), "corvanta--app--short--claude");
    EXPECT_EQ(drawn("/w/p"), "http://127.0.0.1:34671/");
    auto cut = drawn(longName);
    EXPECT_TRUE(cut.ends_with("…")) << cut;
    // Sizes are in bytes and the ellipsis takes three in UTF-8, so the drawn title must lose more
    // than three characters to pass.
    EXPECT_LT(cut.size(), longName.size());
    // The page keeps its width: a long name does not widen it.
    EXPECT_LE(page.view->width(), 720);
}

} // namespace
