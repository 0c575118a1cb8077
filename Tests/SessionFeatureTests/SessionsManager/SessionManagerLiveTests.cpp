// The sessions page against the real quolt on a private tmux socket, two agent stand-in sessions
// started by the session service, and a real browser pane of this library on a local page.

#include "../Browser/BrowserTestSupport.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"
#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "SessionFeature/Browser/BrowserView.h"
#include "SessionManagerTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The path is joined from adjacent literals at compile time, so CORVANTA_FIXTURES_DIR has to be a
// string literal.
const std::string agents = CORVANTA_FIXTURES_DIR "/Agents/bin";

struct LiveSessionsPage : QuoltServerFixture {
    SessionFixture fixture;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // Optional because it can be built only in SetUp(), once the base fixture has its client and
    // runner ready.
    std::optional<SessionService> service;
    // names and worktrees are filled together: names[i] is the session running in worktrees[i].
    std::vector<std::string> names;
    std::vector<std::string> worktrees;

    void SetUp() override {
        // The base goes first, since the client, the runner and the root folder used below come
        // from it.
        QuoltServerFixture::SetUp();
        testApplication();
        change("PATH", agents + ":" + std::getenv("PATH"));
        change("CORVANTA_FAKE_HOOK_EVENTS", "pause");
        change("CORVANTA_FAKE_AGENT_RECORD", root / "record");
        change("SHARED_WORKSPACE", fixture.paths.sharedWorkspace);
        std::filesystem::create_directories(fixture.paths.eventsDirectory());

        service = sessionService(fixture, client(), runner, defaults);
        service->hostToolFolders = {agents};
        service->sandboxProblem = {};
        auto repository = fixture.sandbox.makeRepository("app");
        for (const std::string branch : {"login-form", "cart-totals"}) {
            auto path = fixture.paths.sharedWorkspace + "/worktrees/app/" + branch;
            // Creates the branch and checks it out at path, so the folder exists before an agent
            // is launched in it.
            fixture.sandbox.git(repository.path, {"worktree", "add", "-q", "-b", branch, path});
            worktrees.push_back(path);
            // The returned name is also what the server lists and the key of the session's row on
            // the page.
            names.push_back(service->launchAgent(Worktree{"app", repository.path, branch, path}, "Start",
                                                 AgentKind::claudeCode, {}));
        }
    }

    // Asks the server directly and not the page, so a test can tell what the page claims from what
    // is really running. A session with several panes would appear once for each.
    std::vector<std::string> serverSessions() {
        std::vector<std::string> found;
        for (const auto& pane : client().panes())
            found.push_back(pane.sessionName);
        return found;
    }
    bool serverLists(const std::string& name) {
        auto found = serverSessions();
        return std::find(found.begin(), found.end(), name) != found.end();
    }
};

// The page in a window of its own beside a browser pane that shows a local page.
struct Shown {
    // The order of the members matters, as they are destroyed in reverse: the view goes first,
    // then the window with any browser still in it, and the registry last, because the view and
    // the browser pane both refer to it.
    BrowserPanes registry;
    LocalPageServer server;
    QWidget browserWindow;
    // Owned by browserWindow through its layout. It is set to null after a close request, so a
    // second request for the same worktree deletes nothing.
    BrowserView* browser = nullptr;
    std::vector<std::string> closeRequests;
    std::unique_ptr<SessionManagerView> view;

    Shown(const SessionService& service, UserDefaults& defaults, const std::string& browserWorktree) {
        server.page("/", "<html><body><h1>Dev server</h1></body></html>");
        browser =
            new BrowserView(browserWorktree, true, defaults, browserTestProfile(), &browserWindow, registry);
        auto* layout = new QVBoxLayout(&browserWindow);
        layout->addWidget(browser);
        browserWindow.resize(480, 320);
        browserWindow.show();
        // Filling in the address and emitting returnPressed loads the page without needing
        // keyboard focus.
        auto* field = browser->findChild<QLineEdit*>("address");
        field->setText(server.url("/"));
        emit field->returnPressed();
        view = std::make_unique<SessionManagerView>(
            service,
            [this](const std::string& path) {
                closeRequests.push_back(path);
                // The main window closes that worktree's page; its pane leaves the registry as it goes.
                if (browser && browser->worktreePath() == path) {
                    // Deleted at once and not with deleteLater(), so the pane has left the
                    // registry by the time the callback returns and the test can check the row
                    // without waiting.
                    delete browser;
                    browser = nullptr;
                }
            },
            registry, defaults);
        view->resize(760, 640);
    }

    bool pageRecorded() const {
        // An entry may exist before its web process is known, so both are checked, the empty list
        // first because front() needs an element.
        return !registry.all().empty() && registry.all().front().processIdentifier.has_value();
    }
    void reloaded() {
        auto reloading = view->reload();
        // A failed ASSERT leaves only this helper, and the calling test carries on. qWaitFor keeps
        // the event loop running so the reload can finish.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reloading.isReady(); }, 30000));
    }
};

TEST_F(LiveSessionsPage, ListsBothSessionsAndTheBrowserPageWithTheirUsage) {
    Shown page(*service, *defaults, worktrees[0]);
    // Waits for the web process before showing the view, because a page without a process
    // identifier has an empty usage text and the check below expects a real figure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.pageRecorded(); }, 30000));
    page.view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.view->hasLoaded(); }, 30000));

    auto entries = page.view->shownEntries();
    ASSERT_EQ(entries.size(), 3u);
    // The two sessions may come in either order, so their titles are sorted before comparing. The
    // browser page is expected after them, at index 2.
    std::vector<std::string> sessionTitles{entries[0].title, entries[1].title};
    std::sort(sessionTitles.begin(), sessionTitles.end());
    auto expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sessionTitles, expected);
    for (int index : {0, 1}) {
        EXPECT_EQ(entries[index].icon, "cpu");
        EXPECT_THAT(entries[index].usage, ::testing::MatchesRegex("[0-9]+% · [0-9]+ MB"));
        EXPECT_TRUE(entries[index].directory.starts_with(fixture.paths.sharedWorkspace + "/worktrees/app/"))
            << entries[index].directory;
    }
    EXPECT_EQ(entries[2].icon, "safari");
    EXPECT_EQ(entries[2].title, page.server.url("/").toStdString());
    EXPECT_EQ(entries[2].directory, worktrees[0]);
    // The web process of a live page uses memory: the measure is real, not the empty text.
    EXPECT_THAT(entries[2].usage, ::testing::MatchesRegex("[0-9]+% · [1-9][0-9]* MB"));

    // Refresh keeps the list on screen while the server is asked again.
    auto door = std::make_shared<Door>();
    // The original function is copied before it is replaced, so the wrapper still asks the real
    // server once the door opens.
    auto realListing = page.view->listSessions;
    page.view->listSessions = [door, realListing] {
        door->pass();
        return realListing();
    };
    page.view->refreshButton()->tap();
    // One caller waiting at the door proves that the refresh is under way, so the busy button and
    // the unchanged list are checked without a race.
    ASSERT_TRUE(QTest::qWaitFor([&] { return door->waiting() == 1; }, 15000));
    EXPECT_TRUE(page.view->refreshButton()->isBusy());
    EXPECT_EQ(page.view->body(), SessionManagerView::Body::list);
    EXPECT_EQ(page.view->shownEntries().size(), 3u);
    // Must come before the wait below, since the button stays busy for as long as the listing is
    // held.
    door->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.view->refreshButton()->isBusy(); }, 30000));
    EXPECT_EQ(page.view->shownEntries().size(), 3u);

    snapshot(*page.view, QStringLiteral("SessionManagerRows"));
    page.view->setPalette(darkPalette());
    snapshot(*page.view, QStringLiteral("SessionManagerRowsDark"));
    page.view->setPalette(QPalette());

    // Close asks the main window, with the page's worktree; the row goes when the registry drops it.
    page.view->row(worktrees[0])->closeButton()->click();
    EXPECT_EQ(page.closeRequests, (std::vector<std::string>{worktrees[0]}));
    EXPECT_EQ(page.view->row(worktrees[0]), nullptr);
    EXPECT_EQ(page.view->shownEntries().size(), 2u);
}

TEST_F(LiveSessionsPage, KillEndsTheSessionAndTheNextReloadDropsItsRow) {
    Shown page(*service, *defaults, worktrees[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.pageRecorded(); }, 30000));
    page.view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.view->hasLoaded(); }, 30000));
    // The real kill, held at the door a moment so the busy row can be pictured.
    auto door = std::make_shared<Door>();
    auto realKill = page.view->kill;
    // The name is passed on unchanged, so once the door opens exactly the chosen session is ended.
    page.view->kill = [door, realKill](const std::string& name) {
        door->pass();
        realKill(name);
    };
    const std::string victim = names[0];
    ASSERT_NE(page.view->row(victim), nullptr);
    page.view->row(victim)->killButton()->tap();
    ASSERT_TRUE(QTest::qWaitFor([&] { return door->waiting() == 1; }, 15000));
    EXPECT_TRUE(page.view->row(victim)->killButton()->isBusy());
    auto* killing = page.view->row(victim)->killButton();
    // The busy face fades in, so the picture waits until it is nearly opaque. The button pointer
    // stays usable because the row remains while the kill is held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return killing->busyFaceOpacity() > 0.99; }, 15000));
    snapshot(*page.view, QStringLiteral("SessionManagerKilling"));
    page.view->setPalette(darkPalette());
    snapshot(*page.view, QStringLiteral("SessionManagerKillingDark"));
    page.view->setPalette(QPalette());
    door->open();
    // The row is marked once the kill has returned but stays on the page; a reload removes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.view->row(victim)->isKilled(); }, 30000));
    EXPECT_FALSE(serverLists(victim));
    // The other session must survive, which shows that the kill reached only its target.
    EXPECT_TRUE(serverLists(names[1]));

    // This reload starts after the kill ended and no longer lists the name, so both the row and
    // the remembered name go.
    page.reloaded();
    EXPECT_EQ(page.view->row(victim), nullptr);
    EXPECT_NE(page.view->row(names[1]), nullptr);
    EXPECT_TRUE(page.view->killed().empty());
}

TEST_F(LiveSessionsPage, AKillTheServerRefusesOffersKillAgainAfterTheNextReload) {
    // A server that lists and reads as usual but refuses to close any workspace.
    writeScript("quolt", "if [ \"$1 $2\" = 'workspace close' ]; then echo 'refused' >&2; exit 1; fi\n"
                         "exec '" CORVANTA_QUOLT_PATH "' \"$@\"\n");
    // SetUp() has already launched both sessions. The script stops only "workspace close" and
    // hands other commands to the real program with their arguments intact, so listing still
    // works.
    Shown page(*service, *defaults, worktrees[0]);
    page.view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.view->hasLoaded(); }, 30000));
    const std::string survivor = names[0];
    page.view->row(survivor)->killButton()->tap();
    // isKilled() turns true although the server refused: it says that the attempt is over, not
    // that the session is gone, as the next check shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.view->row(survivor)->isKilled(); }, 30000));
    EXPECT_TRUE(serverLists(survivor));

    page.reloaded();
    ASSERT_NE(page.view->row(survivor), nullptr);
    // The name is still listed by a reload that started after the kill, which counts as a failed
    // kill, so the mark is dropped and the button comes back.
    EXPECT_FALSE(page.view->row(survivor)->isKilled());
    EXPECT_TRUE(page.view->row(survivor)->killButton()->isVisible());
    EXPECT_TRUE(page.view->killed().empty());
}

TEST_F(LiveSessionsPage, WithEverySessionGoneAndNoPageTheCalmPlaceholderShows) {
    // Both sessions are ended through the service before the view exists, so its first load
    // already finds none.
    for (const auto& name : names)
        service->killSession(name);
    // Makes sure the server really is empty; otherwise the placeholder check below would fail for
    // a reason unrelated to the view.
    ASSERT_TRUE(serverSessions().empty());
    // A registry of its own with no browser pane in it, so neither kind of row can appear.
    BrowserPanes registry;
    SessionManagerView view(
        *service, [](const std::string&) {}, registry, *defaults);
    view.resize(760, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasLoaded(); }, 30000));
    EXPECT_EQ(view.body(), SessionManagerView::Body::nothingRunning);
    snapshot(view, QStringLiteral("SessionManagerNothingRunning"));
    view.setPalette(darkPalette());
    snapshot(view, QStringLiteral("SessionManagerNothingRunningDark"));
}

} // namespace
