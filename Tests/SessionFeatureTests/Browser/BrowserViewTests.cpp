/*
 * Drives a whole browser pane through its widgets and checks what reaches the local server, the
 * stored defaults and the registry of pages. The pane's address is what its field shows and its
 * request is what the web pane is asked to load; the two part while the user types. Typing stores
 * the address, Return turns it into a request, and the commit of the page adds the record to the
 * registry. Loads end asynchronously, so the tests wait for a visible result before they assert.
 * Defaults and registry are passed by reference and therefore declared before the window that uses
 * them.
 */
#include "BrowserTestSupport.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "SessionFeature/Browser/BrowserView.h"
#include "SessionFeature/Browser/WebPane.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <memory>

using namespace corvanta;
using corvanta::testing::LocalPageServer;

namespace {

// The picture check searches for the heading's colour, #1f6feb, and several tests compare the
// title, so a change here has to be made there too.
const QByteArray devServerPage =
    "<html><head><title>Dev server</title></head>"
    "<body style='font-family: sans-serif; background: #f4f7fb'>"
    "<h1 style='color: #1f6feb'>Hello from the dev server</h1>"
    "<p>Served on 127.0.0.1 by the test.</p><a href='/next'>next</a></body></html>";

// A browser pane in a window of its own, restored as the event loop would restore it.
struct PaneWindow {
    // Members are built in the order of their declaration: the application has to come before the
    // window, since no QWidget may exist without one.
    QApplication& application = corvanta::testing::testApplication();
    QWidget window;
    // Owned by the window, its parent, and deleted with it.
    BrowserView* pane;

    PaneWindow(const std::string& worktree, bool active, UserDefaults& defaults, BrowserPanes& registry) {
        pane = new BrowserView(worktree, active, defaults, corvanta::testing::browserTestProfile(), &window,
                               registry);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pane);
        window.resize(640, 420);
        window.show();
        // The pane restores its address through a posted event. Delivering it here lets a test
        // read the address right after construction without running the event loop.
        QCoreApplication::sendPostedEvents(pane);
    }

    // The children are found by object name; with another name findChild returns null and the
    // tests would crash on it.
    QLineEdit* field() const { return pane->findChild<QLineEdit*>("address"); }
    QToolButton* resetButton() const { return pane->findChild<QToolButton*>("reset"); }
    // isVisible holds only while all parents are shown too, so this needs the window on screen.
    bool emptyStateShows() const { return pane->findChild<QWidget*>("emptyState")->isVisible(); }

    // Types into the focused address field, as a user would.
    void type(const QString& text, bool pressReturn = true) {
        // Only an active window passes keyboard focus to its field, and the pane treats a focused
        // field as one being typed in, so both are waited for before the first key.
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        field()->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return field()->hasFocus(); }, 5000));
        // Clears what a restored address or an earlier call left. With an empty text, this and
        // Return are all that happens.
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClicks(field(), text);
        if (pressReturn)
            QTest::keyClick(field(), Qt::Key_Return);
    }
    void leaveField() {
        // Taking the focus out of the field ends the typing; what the pane has posted to itself is
        // then delivered at once.
        pane->webPane().setFocus();
        QCoreApplication::sendPostedEvents(pane);
    }
};

// One pixel of exactly this colour is enough: the edges of letters are blended, but the strokes of
// a large heading are filled with the pure colour.
bool showsColour(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

std::string storedAddresses(const UserDefaults& defaults) {
    // A key that was never set reads as the empty text, which holds no addresses.
    return defaults.string(BrowserView::storedAddressesKey).value_or("");
}

// Returns a copy, so a record taken once does not follow later changes. Callers that dereference
// the result must first have waited for the record to appear.
std::optional<BrowserPane> recordOf(const BrowserPanes& registry, const std::string& worktree) {
    for (const auto& pane : registry.all())
        if (pane.worktreePath == worktree)
            return pane;
    return std::nullopt;
}

void sendRequest(UserDefaults& defaults, const std::string& address) {
    // The address is stored before the number goes up, so whoever sees the new number finds the
    // new address. Counting up lets the same address be requested twice.
    defaults.set(UtilityTabTarget::addressKey, address);
    defaults.set(UtilityTabTarget::requestKey, defaults.integer(UtilityTabTarget::requestKey) + 1);
}

} // namespace

TEST(BrowserView, ATypedAddressLoadsIsListedWithItsProcessAndIsRestoredInANewPane) {
    LocalPageServer server;
    server.page("/", devServerPage);
    InMemoryUserDefaults defaults;
    BrowserPanes registry;
    const std::string worktree = "/home/dev/worktrees/corvanta/feature-browser";
    const QString address = server.url("/");
    // Held by pointer so that the test can destroy this pane midway and open another on the same
    // defaults and registry.
    auto first = std::make_unique<PaneWindow>(worktree, true, defaults, registry);
    EXPECT_TRUE(first->emptyStateShows());
    EXPECT_FALSE(first->resetButton()->isEnabled());
    ASSERT_TRUE(first->window.grab().save(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/BrowserViewEmpty.png")));

    first->type(address);
    // The record appears when the page commits, so its presence shows that the typed address was
    // really loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordOf(registry, worktree).has_value(); }, 20000));
    auto record = *recordOf(registry, worktree);
    EXPECT_EQ(record.address, address.toStdString());
    ASSERT_TRUE(record.processIdentifier.has_value());
    EXPECT_GT(*record.processIdentifier, 0);
    EXPECT_EQ(first->pane->webPane().webView().title(), "Dev server");
    EXPECT_EQ(server.hits("/"), 1);

    auto lines = BrowserView::addresses(storedAddresses(defaults), Date::now());
    EXPECT_EQ(lines, (std::map<std::string, std::string>{{worktree, address.toStdString()}}));
    // One seen time means that the line was stored with a number and will expire; a line without
    // one would be missing here.
    EXPECT_EQ(BrowserView::seenTimes(storedAddresses(defaults)).size(), 1u);

    first->leaveField();
    EXPECT_FALSE(first->emptyStateShows());
    EXPECT_TRUE(first->resetButton()->isEnabled());
    // The picture is taken once the page has painted its heading.
    QImage picture;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            picture = first->window.grab().toImage();
            return showsColour(picture, QColor(0x1f, 0x6f, 0xeb));
        },
        20000));
    ASSERT_TRUE(picture.save(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/BrowserView.png")));

    // Destroying the pane removes its record, but the stored address stays in the defaults, and
    // the next pane finds it there.
    first.reset();
    EXPECT_FALSE(recordOf(registry, worktree).has_value());

    // Being inactive does not keep a pane from restoring its own address: the second hit on the
    // server shows that the page was loaded again.
    PaneWindow second(worktree, false, defaults, registry);
    EXPECT_EQ(second.pane->address(), address);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordOf(registry, worktree).has_value(); }, 20000));
    EXPECT_EQ(server.hits("/"), 2);
    EXPECT_EQ(second.pane->webPane().webView().title(), "Dev server");
}

TEST(BrowserView, OnlyTheActivePaneTakesARequestAndOnlyForAWebAddress) {
    LocalPageServer server;
    server.page("/", devServerPage);
    struct Case {
        const char* name;
        QString requested;
        bool active;
        bool taken;
    };
    // The inactive pane gets the same address as the first case, so only its state can explain the
    // difference. The other refusals come from an active pane, so there the address is the cause.
    const std::vector<Case> cases{
        {"a web address", server.url("/"), true, true},
        {"an inactive pane", server.url("/"), false, false},
        {"a local file", "file:///etc/passwd", true, false},
        {"script", "javascript:document.title='taken'", true, false},
        {"data", "data:text/html,<b>x</b>", true, false},
        {"nothing", "", true, false},
    };
    for (const Case& c : cases) {
        InMemoryUserDefaults defaults;
        BrowserPanes registry;
        PaneWindow shown("/w/requests", c.active, defaults, registry);
        sendRequest(defaults, c.requested.toStdString());
        // Called directly, so the outcome can be checked at once. A refused request leaves both
        // the field and the request as they were, which is empty in a new pane.
        shown.pane->takeRequest();
        EXPECT_EQ(shown.pane->address(), c.taken ? c.requested : QString()) << c.name;
        EXPECT_EQ(shown.pane->request(), c.taken ? std::optional<QUrl>(QUrl(c.requested)) : std::nullopt)
            << c.name;
        // The requested address stays for a later pane; nothing clears it.
        EXPECT_EQ(defaults.string(UtilityTabTarget::addressKey), c.requested.toStdString()) << c.name;
    }
}

TEST(BrowserView, ANewPaneShowsItsRememberedAddressElseTheRequestedOneWhenActive) {
    struct Case {
        const char* name;
        std::string stored;
        std::string requested;
        bool active;
        QString expected;
    };
    // The pane reads its stored line against the real clock, so these times have to be taken from
    // it as well.
    const auto now = std::to_string(static_cast<long long>(Date::now().secondsSince1970));
    // Cutting to whole seconds can only make the line older, so it is at least 86400 seconds old
    // when read and surely expired.
    const auto dayAgo = std::to_string(static_cast<long long>(Date::now().secondsSince1970 - 86400));
    // Only the field and the request are compared, never a loaded page, so no server has to listen
    // on port 9. The last case shows that the test for web addresses applies to requests alone:
    // "localhost:3000" would be refused as one, yet comes back from the stored text.
    const std::vector<Case> cases{
        {"remembered beats requested", "/w\thttp://127.0.0.1:9/kept\t" + now, "http://127.0.0.1:9/asked",
         true, "http://127.0.0.1:9/kept"},
        {"requested when active", "/other\thttp://127.0.0.1:9/other\t" + now, "http://127.0.0.1:9/asked",
         true, "http://127.0.0.1:9/asked"},
        {"nothing when inactive", "", "http://127.0.0.1:9/asked", false, ""},
        {"a day old is forgotten", "/w\thttp://127.0.0.1:9/old\t" + dayAgo, "", false, ""},
        {"a requested local file is not shown", "", "file:///etc/passwd", true, ""},
        {"a remembered typed address is shown as typed", "/w\tlocalhost:3000\t" + now, "", true,
         "localhost:3000"},
    };
    for (const Case& c : cases) {
        InMemoryUserDefaults defaults;
        BrowserPanes registry;
        // Both keys are set before the pane is made, because it reads them while it is being
        // restored.
        defaults.set(BrowserView::storedAddressesKey, c.stored);
        defaults.set(UtilityTabTarget::addressKey, c.requested);
        PaneWindow shown("/w", c.active, defaults, registry);
        EXPECT_EQ(shown.pane->address(), c.expected) << c.name;
        EXPECT_EQ(shown.pane->request().has_value(), !c.expected.isEmpty()) << c.name;
    }
}

TEST(BrowserView, TypedAddressesAreRequestedAsTypedExceptScript) {
    struct Case {
        QString typed;
        std::optional<QString> requested;
    };
    // "localhost:3000" goes through without a scheme being put in front. The blank in "exa
    // mple.com" makes the host invalid, so that text gives no request, just like an empty one.
    for (const Case& c : std::vector<Case>{{"localhost:3000", QString("localhost:3000")},
                                           {"", std::nullopt},
                                           {"javascript:alert(1)", std::nullopt},
                                           {"http://exa mple.com/", std::nullopt}}) {
        InMemoryUserDefaults defaults;
        BrowserPanes registry;
        PaneWindow shown("/w", true, defaults, registry);
        shown.type(c.typed);
        // An assertion rather than an expectation, since the next lines dereference the request.
        ASSERT_EQ(shown.pane->request().has_value(), c.requested.has_value()) << c.typed.toStdString();
        if (c.requested) {
            EXPECT_EQ(shown.pane->request()->toString(), *c.requested);
        }
    }
}

TEST(BrowserView, WhileTypingNothingLoadsAndEachKeystrokeIsRemembered) {
    InMemoryUserDefaults defaults;
    BrowserPanes registry;
    PaneWindow shown("/w", true, defaults, registry);
    // Return is not pressed, so the text reaches the defaults but never becomes a request, and the
    // empty state stays in view.
    shown.type("http://127.0.0.1:9/typing", false);
    EXPECT_EQ(shown.pane->request(), std::nullopt);
    EXPECT_TRUE(shown.emptyStateShows());
    EXPECT_EQ(BrowserView::addresses(storedAddresses(defaults), Date::now()),
              (std::map<std::string, std::string>{{"/w", "http://127.0.0.1:9/typing"}}));
}

TEST(BrowserView, ResetEmptiesTheAddressForgetsItAndLeavesTheBlankPageOutOfTheField) {
    LocalPageServer server;
    server.page("/", devServerPage);
    InMemoryUserDefaults defaults;
    // Another worktree's line, with a current time so that it does not expire, shows that a reset
    // forgets only its own.
    defaults.set(BrowserView::storedAddressesKey,
                 "/other\thttp://127.0.0.1:9/\t" +
                     std::to_string(static_cast<long long>(Date::now().secondsSince1970)));
    BrowserPanes registry;
    PaneWindow shown("/w", true, defaults, registry);
    shown.type(server.url("/"));
    // The page must have committed before the reset, or the later wait for an empty address would
    // have no record to look at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordOf(registry, "/w").has_value(); }, 20000));
    shown.leaveField();

    QTest::mouseClick(shown.resetButton(), Qt::LeftButton);
    EXPECT_EQ(shown.pane->address(), "");
    // A reset asks for the blank page instead of nothing, which takes the old page out of the
    // view. The empty state has to show all the same, although a request is set.
    EXPECT_EQ(shown.pane->request(), QUrl("about:blank"));
    EXPECT_TRUE(shown.emptyStateShows());
    EXPECT_TRUE(shown.resetButton()->isEnabled());
    EXPECT_EQ(BrowserView::addresses(storedAddresses(defaults), Date::now()),
              (std::map<std::string, std::string>{{"/other", "http://127.0.0.1:9/"}}));
    // The record stays in the registry, since the pane still exists; its address turns empty once
    // the blank page commits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordOf(registry, "/w")->address.empty(); }, 20000));
    EXPECT_EQ(shown.pane->webPane().webView().url(), QUrl("about:blank"));
    // Asked again after the commit, because that is when the blank page's own address could have
    // reached the field.
    EXPECT_EQ(shown.pane->address(), "");
}

TEST(BrowserView, ThePageOwnNavigationsReachTheFieldUnlessTheUserIsTyping) {
    LocalPageServer server;
    server.redirect("/old", "/new");
    server.page("/new", devServerPage);
    server.page("/next", devServerPage);
    InMemoryUserDefaults defaults;
    BrowserPanes registry;
    PaneWindow shown("/w", true, defaults, registry);
    shown.type(server.url("/old"));
    shown.leaveField();
    // The server answers /old with a redirect, so the field ends up showing an address nobody
    // typed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.pane->address() == server.url("/new"); }, 20000));
    // The request follows the page. It must not be loaded again for that: a single hit on /new
    // below shows that the pane takes it as already shown.
    EXPECT_EQ(shown.pane->request(), QUrl(server.url("/new")));
    EXPECT_EQ(BrowserView::addresses(storedAddresses(defaults), Date::now()).at("/w"),
              server.url("/new").toStdString());
    EXPECT_EQ(server.hits("/new"), 1);

    // Typed without Return, so the focus stays in the field and the user counts as typing during
    // the navigation that follows.
    shown.type(server.url("/new"), false);
    shown.pane->webPane().webView().page()->runJavaScript(QStringLiteral("location.href = '/next'"));
    // The hit shows only that the server was asked. The second wait lasts until the view has the
    // new address, so the field is checked after the navigation and not ahead of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hits("/next") == 1; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The record also keeps the old address while the user types, although the view has
            // moved on to /next.
            return recordOf(registry, "/w")->address == server.url("/new").toStdString() &&
                   shown.pane->webPane().webView().url() == QUrl(server.url("/next"));
        },
        20000));
    EXPECT_EQ(shown.pane->address(), server.url("/new"));
    EXPECT_EQ(shown.pane->request(), QUrl(server.url("/new")));
}
