/*
 * Checks the widget around the web view and the coordinator that reports its page commits. Each
 * update passes the wanted address and whether the pane is active; a new address is loaded once,
 * and activity only shows or hides the view. A commit calls back with the process first and then
 * the address. The tests log both callbacks in one list, so that order and number can be compared
 * together.
 */
#include "BrowserTestSupport.h"
#include "SessionFeature/Browser/WebPane.h"

#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::LocalPageServer;

namespace {

const QByteArray plainPage = "<html><head><title>Plain</title></head><body><h1>Plain page</h1></body></html>";

struct Reports {
    // Shared by both callbacks; two separate lists would lose the order between them.
    std::vector<std::string> events;
    std::optional<std::int32_t> lastProcess;
};

WebPane* makePane(Reports& reports, bool isActive, QWidget* parent) {
    // The parent owns the pane, so no test deletes it.
    return new WebPane(
        corvanta::testing::browserTestProfile(), isActive,
        [&reports](std::optional<std::int32_t> process) {
            reports.lastProcess = process;
            reports.events.push_back("process");
        },
        [&reports](const QUrl& url) { reports.events.push_back("navigate " + url.toString().toStdString()); },
        parent);
}

} // namespace

TEST(WebPane, LoadsTheRequestOnceAndReportsTheProcessBeforeTheAddress) {
    // Has to come before the first widget, which needs the application to exist.
    corvanta::testing::testApplication();
    LocalPageServer server;
    server.page("/", plainPage);
    QWidget window;
    Reports reports;
    auto* pane = makePane(reports, true, &window);
    window.resize(400, 300);
    window.show();
    pane->update(QUrl(server.url("/")), true);
    // The wait ends as soon as the list holds anything, so the comparison also demands that the
    // address is reported before control returns to the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.events.empty(); }, 20000));
    EXPECT_EQ(reports.events,
              (std::vector<std::string>{"process", "navigate " + server.url("/").toStdString()}));
    ASSERT_TRUE(reports.lastProcess.has_value());
    EXPECT_GT(*reports.lastProcess, 0);
    EXPECT_EQ(server.hits("/"), 1);
}

TEST(WebPane, ShowsWhatItWasAskedOnlyOnceAndKeepsThePageWhileHidden) {
    corvanta::testing::testApplication();
    LocalPageServer server;
    server.page("/", plainPage);
    QWidget window;
    Reports reports;
    auto* pane = makePane(reports, true, &window);
    window.resize(400, 300);
    window.show();

    // Without an address nothing is loaded, and the view keeps its empty URL.
    pane->update(std::nullopt, true);
    EXPECT_TRUE(pane->webView().url().isEmpty());

    QUrl address(server.url("/"));
    pane->update(address, true);
    // Two events make one commit, the process and the address.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.events.size() == 2; }, 20000));
    // The same address comes three more times, active, inactive and active again. None may load it
    // anew, and the hidden view has to keep its page.
    pane->update(address, true);
    pane->update(address, false);
    EXPECT_TRUE(pane->webView().isHidden());
    EXPECT_EQ(pane->webView().url(), address);
    pane->update(address, true);
    EXPECT_FALSE(pane->webView().isHidden());
    EXPECT_EQ(pane->webView().title(), "Plain");

    // Another page's load goes through the server, so a reload of the first would have shown there too.
    server.page("/other", plainPage);
    pane->update(QUrl(server.url("/other")), true);
    // Four events are two commits, one per address, so nothing else was committed in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.events.size() == 4; }, 20000));
    EXPECT_EQ(server.hits("/"), 1);
    EXPECT_EQ(server.hits("/other"), 1);
}

TEST(WebPane, ACommitWithoutAProcessOrAddressReportsTheProcessAlone) {
    corvanta::testing::testApplication();
    // A view that never loaded anything has neither a render process nor an address to report.
    QWebEngineView view;
    Reports reports;
    // Set to a value first, so that the nullopt at the end must come from the callback and cannot
    // be the initial state.
    reports.lastProcess = 1;
    WebPane::Coordinator coordinator{[&](std::optional<std::int32_t> process) {
                                         reports.lastProcess = process;
                                         reports.events.push_back("process");
                                     },
                                     [&](const QUrl&) { reports.events.push_back("navigate"); }};
    // Called by hand, without a pane or an event loop. An empty address is held back, but the
    // missing process is reported, so that an older id does not linger.
    coordinator.didCommit(view);
    EXPECT_EQ(reports.events, std::vector<std::string>{"process"});
    EXPECT_EQ(reports.lastProcess, std::nullopt);
}
