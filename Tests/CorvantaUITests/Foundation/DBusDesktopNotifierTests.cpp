// The desktop notifier against a real dbus-daemon on a private session bus, with a notification
// server and a launcher that record what reaches them.

#include "CorvantaUI/Foundation/DBusDesktopNotifier.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "TestSupport/PrivateNotificationBus.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::processEventsUntil;
using Received = testing::ReceivedNotification;

// The application object comes before the bus's connections.
const QStringList& afterTheApplication(const QStringList& capabilities) {
    // Called while the base class's argument is being worked out, so the application exists before
    // the base constructor runs. The body of PrivateBus would be too late.
    testing::application();
    return capabilities;
}

struct PrivateBus : testing::PrivateNotificationBus {
    explicit PrivateBus(const QStringList& capabilities)
        : PrivateNotificationBus(afterTheApplication(capabilities)) {}
};

TEST(DBusDesktopNotifier, PostsReachTheServerEscapedOnlyWhenItReadsMarkup) {
    struct Case {
        const char* name;
        QStringList capabilities;
        QString body;
    };
    const std::string body = "alpha: fix <b>bold</b> & more";
    // The same body goes to both servers, and "body-markup" among the capabilities is what decides
    // on escaping. Without it a server would show "&lt;" to the user literally.
    std::vector<Case> cases{
        {"a plain-text server gets the text as it is", {"body", "actions"}, QString::fromStdString(body)},
        {"a markup server gets it escaped",
         {"body", "body-markup"},
         "alpha: fix &lt;b&gt;bold&lt;/b&gt; &amp; more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus(c.capabilities);
        ASSERT_FALSE(bus.address().isEmpty());
        DBusDesktopNotifier notifier(bus.notifierConnection());
        notifier.post("Agent needs input", body);
        notifier.post("Agent output", "beta: main");
        // Messages arrive through the event loop, so the test has to keep it turning until both
        // are there.
        ASSERT_TRUE(processEventsUntil([&] { return bus.server.received.size() == 2; }));
        EXPECT_EQ(bus.server.received[0], (Received{"Corvanta", "Agent needs input", c.body}));
        EXPECT_EQ(bus.server.received[1], (Received{"Corvanta", "Agent output", "beta: main"}));
        // Sent after the first two have arrived, so it covers a post made once the server's answer
        // is known. All three together must cost one question.
        notifier.post("Agent finished", "gamma: topic");
        ASSERT_TRUE(processEventsUntil([&] { return bus.server.received.size() == 3; }));
        EXPECT_EQ(bus.server.questions, 1) << "the server is asked once";
    }
}

TEST(DBusDesktopNotifier, TheCountGoesToTheLauncherAndZeroHidesIt) {
    PrivateBus bus({"body"});
    DBusDesktopNotifier notifier(bus.notifierConnection());
    notifier.showCount(3);
    notifier.showCount(0);
    // Each call is sent while the bus is there, zero included: the launcher has to be told to hide
    // the badge, or it would go on showing 3.
    ASSERT_TRUE(processEventsUntil([&] { return bus.launcher.updates.size() == 2; }));
    EXPECT_EQ(bus.launcher.updates[0].first, "application://corvanta.desktop");
    EXPECT_EQ(bus.launcher.updates[0].second.value("count").toLongLong(), 3);
    EXPECT_TRUE(bus.launcher.updates[0].second.value("count-visible").toBool());
    EXPECT_EQ(bus.launcher.updates[1].second.value("count").toLongLong(), 0);
    EXPECT_FALSE(bus.launcher.updates[1].second.value("count-visible").toBool());
}

TEST(DBusDesktopNotifier, WithoutABusNothingIsSentAndNothingWaits) {
    testing::application();
    auto unreachable =
        QDBusConnection::connectToBus(QString("unix:path=/nonexistent/corvanta-test-bus"), "nowhere");
    // Makes sure the test really runs on a dead connection; the calls below pass by returning
    // without a crash or a wait.
    ASSERT_FALSE(unreachable.isConnected());
    DBusDesktopNotifier notifier(unreachable);
    notifier.post("Agent finished", "alpha: topic");
    notifier.showCount(2);
    // Qt keeps connections by name for the whole process, so the name is released for later users.
    QDBusConnection::disconnectFromBus("nowhere");
}

TEST(DBusDesktopNotifier, WhatIsAskedBeforeTheBusComesIsSentWhenItDoes) {
    PrivateBus bus({"body", "body-markup"});
    ASSERT_FALSE(bus.address().isEmpty());
    // Starts without a bus, so posts are kept in order while a newer count replaces the older one.
    DBusDesktopNotifier notifier;
    notifier.post("Agent needs input", "alpha: a & b");
    notifier.showCount(4);
    notifier.post("Agent finished", "beta: main");
    notifier.showCount(2);
    EXPECT_FALSE(notifier.hasBus());

    notifier.useBus(bus.notifierConnection());
    ASSERT_TRUE(processEventsUntil([&] { return bus.server.received.size() == 2; }));
    // Escaped although it was posted before any server could be asked, so the text is kept raw and
    // escaped only on sending.
    EXPECT_EQ(bus.server.received[0], (Received{"Corvanta", "Agent needs input", "alpha: a &amp; b"}));
    EXPECT_EQ(bus.server.received[1], (Received{"Corvanta", "Agent finished", "beta: main"}));
    ASSERT_TRUE(processEventsUntil([&] { return !bus.launcher.updates.empty(); }));
    // Only the last count waited: the desktop shows where the count stands, not how it got there.
    notifier.showCount(1);
    // Messages of one connection keep their order, so had the 4 been sent as well, the second
    // update would be 2 and not 1.
    ASSERT_TRUE(processEventsUntil([&] { return bus.launcher.updates.size() == 2; }));
    EXPECT_EQ(bus.launcher.updates[0].second.value("count").toLongLong(), 2);
    EXPECT_EQ(bus.launcher.updates[1].second.value("count").toLongLong(), 1);

    notifier.post("Agent output", "gamma: topic");
    ASSERT_TRUE(processEventsUntil([&] { return bus.server.received.size() == 3; }));
    EXPECT_EQ(bus.server.questions, 1);
}

TEST(DBusDesktopNotifier, ABusThatNeverConnectedDropsWhatWaitedAndLaterBusesAreIgnored) {
    PrivateBus bus({"body"});
    ASSERT_FALSE(bus.address().isEmpty());
    auto unreachable =
        QDBusConnection::connectToBus(QString("unix:path=/nonexistent/corvanta-test-bus"), "never");
    ASSERT_FALSE(unreachable.isConnected());
    DBusDesktopNotifier notifier;
    notifier.post("Agent finished", "alpha: topic");
    notifier.showCount(3);
    // The first bus handed over settles the matter even though it is dead: the waiting post and
    // count are dropped, the live bus on the next line is not taken up, and the later post goes
    // nowhere.
    notifier.useBus(unreachable);
    notifier.useBus(bus.notifierConnection());
    notifier.post("Agent output", "beta: main");
    // A marker through a notifier of its own on the same bus: once it has arrived, anything the first
    // one had sent before it would have too.
    DBusDesktopNotifier marker(bus.notifierConnection());
    marker.post("end", "");
    ASSERT_TRUE(processEventsUntil([&] { return !bus.server.received.empty(); }));
    // One message means the marker alone; neither the post that waited nor the one made afterwards
    // got through.
    ASSERT_EQ(bus.server.received.size(), 1u);
    EXPECT_EQ(bus.server.received[0].title, "end");
    EXPECT_TRUE(bus.launcher.updates.empty());
    QDBusConnection::disconnectFromBus("never");
}

TEST(DBusDesktopNotifier, MarkupEscaping) {
    // An "&" that belongs to an escape is not escaped again: "<" becomes "&lt;" and not
    // "&amp;lt;". Quotes, in the next check, stay as they are.
    EXPECT_EQ(DBusDesktopNotifier::markupEscaped("a<b>&c"), "a&lt;b&gt;&amp;c");
    EXPECT_EQ(DBusDesktopNotifier::markupEscaped("plain \"quoted\" 'text'"), "plain \"quoted\" 'text'");
}

} // namespace
} // namespace corvanta
