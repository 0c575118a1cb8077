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
    std::vector<std::string> events;
    std::optional<std::int32_t> lastProcess;
};

WebPane* makePane(Reports& reports, bool isActive, QWidget* parent) {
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
    corvanta::testing::testApplication();
    LocalPageServer server;
    server.page("/", plainPage);
    QWidget window;
    Reports reports;
    auto* pane = makePane(reports, true, &window);
    window.resize(400, 300);
    window.show();
    pane->update(QUrl(server.url("/")), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.events.empty(); }, 20000));
    EXPECT_EQ(reports.events,
              (std::vector<std::string>{"process", "navigate " + server.url("/").toStdString()}));
    ASSERT_TRUE(reports.lastProcess.has_value());
    EXPECT_GT(*reports.lastProcess, 0);
    EXPECT_EQ(server.hits("/"), 1);
}
