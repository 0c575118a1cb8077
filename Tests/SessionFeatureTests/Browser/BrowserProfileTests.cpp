/*
 * Checks that cookies are kept on disk: one profile receives a cookie from a local server, and a
 * second one made on the same folder must send it back.
 */
#include "BrowserTestSupport.h"
#include "SessionFeature/Browser/BrowserProfile.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::LocalPageServer;

namespace {

// Loads the address in a page of its own and waits for the load to end.
bool loadIn(QWebEngineProfile& profile, const QString& address) {
    // The page is local, so it is gone before the caller deletes the profile, as Qt WebEngine
    // requires.
    QWebEnginePage page(&profile);
    bool finished = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
    page.load(QUrl(address));
    // A failed load ends the wait too; false means only that no end came within 20 seconds.
    return QTest::qWaitFor([&] { return finished; }, 20000);
}

} // namespace

TEST(BrowserProfile, CookiesOutliveTheProfileThatReceivedThem) {
    LocalPageServer server;
    // Max-Age makes the cookie persistent; without it, it would be a session cookie and not meant
    // to outlast the first profile.
    server.answer("/set",
                  {"200 OK", "Content-Type: text/html\r\nSet-Cookie: visited=yes; Max-Age=3600; Path=/\r\n",
                   "<html><body>set</body></html>"});
    server.page("/check", "<html><body>check</body></html>");
    corvanta::testing::TemporaryDirectory data;

    auto* first = BrowserProfile::make(data.string(), nullptr);
    EXPECT_FALSE(first->isOffTheRecord());
    ASSERT_TRUE(loadIn(*first, server.url("/set")));
    // Deleted before the second is made, so the cookie can reach that one only through the folder.
    delete first;

    auto* second = BrowserProfile::make(data.string(), nullptr);
    ASSERT_TRUE(loadIn(*second, server.url("/check")));
    EXPECT_TRUE(server.lastRequest("/check").contains("visited=yes"))
        << server.lastRequest("/check").toStdString();
    EXPECT_TRUE(std::filesystem::exists(data / "WebEngine"));
    delete second;
}
