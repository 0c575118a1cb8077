// The desktop notifier against a real dbus-daemon on a private session bus, with a notification
// server and a launcher written here that record what reaches them.

#include "TerminalUI/Foundation/DBusDesktopNotifier.h"
#include "TerminalUITests/Support/TestApplication.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::processEventsUntil;

struct Received {
    QString app, title, body;
    bool operator==(const Received&) const = default;
};

// The class info sets the interface name the slots are exported under; without it Qt would make
// one up from the class name.
class RecordingNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList capabilities;
    int questions = 0;
    std::vector<Received> received;

public slots:
    QStringList GetCapabilities() {
        // Counted so that a test can prove the answer is remembered over several posts.
        ++questions;
        return capabilities;
    }
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        received.push_back({app, summary, body});
        // The size after the insert serves as the id, so ids run 1, 2, 3 and 0 is never given out.
        return static_cast<uint>(received.size());
    }
};

class RecordingLauncher : public QObject {
    Q_OBJECT
public:
    std::vector<std::pair<QString, QVariantMap>> updates;

public slots:
    // The parameter types have to match the signature in the SLOT() text of the connect call
    // below, or the signal would not reach this slot.
    void Update(const QString& entry, const QVariantMap& properties) {
        updates.emplace_back(entry, properties);
    }
};

// A dbus-daemon of this test alone, and the peer's own connection to it.
struct PrivateBus {
    QProcess daemon;
    QString address;
    RecordingNotificationServer server;
    RecordingLauncher launcher;

    explicit PrivateBus(const QStringList& capabilities) {
        testing::application();
        server.capabilities = capabilities;
        // With --nofork the daemon stays this process's child, so kill() in the destructor reaches
        // it. Its address is printed to standard output, where the constructor reads it.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        // Ends on a full line or when the daemon is not running. If it could not start, the
        // address stays empty and the wait does not use up its whole bound.
        processEventsUntil([&] {
            daemon.waitForReadyRead(50);
            return daemon.canReadLine() || daemon.state() == QProcess::NotRunning;
        });
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        // Qt keeps connections by name, so "peer" and "notifier" are two separate clients on the
        // bus although they share one process.
        auto peer = QDBusConnection::connectToBus(address, "peer");
        peer.registerService("org.freedesktop.Notifications");
        peer.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots);
        // The empty service name accepts the signal from any sender, as the notifier's own bus
        // name is not known here.
        peer.connect(QString(), "/com/canonical/unity/launcherentry/corvanta",
                     "com.canonical.Unity.LauncherEntry", "Update", &launcher,
                     SLOT(Update(QString, QVariantMap)));
    }
    ~PrivateBus() {
        // Both names must be freed. connectToBus() with a name still in use returns the old
        // connection, so the next case would talk to a daemon that has gone.
        QDBusConnection::disconnectFromBus("notifier");
        QDBusConnection::disconnectFromBus("peer");
        daemon.kill();
        daemon.waitForFinished();
    }
    QDBusConnection notifierConnection() { return QDBusConnection::connectToBus(address, "notifier"); }
};

TEST(DBusDesktopNotifier, PostsReachTheServerEscapedOnlyWhenItReadsMarkup) {
    struct Case {
        const char* name;
        QStringList capabilities;
        QString body;
    };
    // Holds all three characters that get escaped: <, > and &.
    const std::string body = "alpha: fix <b>bold</b> & more";
    std::vector<Case> cases{
        {"a plain-text server gets the text as it is", {"body", "actions"}, QString::fromStdString(body)},
        {"a markup server gets it escaped",
         {"body", "body-markup"},
         "alpha: fix &lt;b&gt;bold&lt;/b&gt; &amp; more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus(c.capabilities);
        ASSERT_FALSE(bus.address.isEmpty());
        DBusDesktopNotifier notifier(bus.notifierConnection());
        // The recording server lives in this same thread and answers only while events are
        // processed. Two posts in a row thus check that both are kept and arrive in order.
        notifier.post("Agent needs input", body);
        notifier.post("Agent output", "beta: main");
        ASSERT_TRUE(processEventsUntil([&] { return bus.server.received.size() == 2; }));
        EXPECT_EQ(bus.server.received[0], (Received{"Corvanta", "Agent needs input", c.body}));
        EXPECT_EQ(bus.server.received[1], (Received{"Corvanta", "Agent output", "beta: main"}));
        // Posted once the capabilities are known, so this one must go out without a second
        // question.
        notifier.post("Agent finished", "gamma: topic");
        ASSERT_TRUE(processEventsUntil([&] { return bus.server.received.size() == 3; }));
        EXPECT_EQ(bus.server.questions, 1) << "the server is asked once";
    }
}

TEST(DBusDesktopNotifier, TheCountGoesToTheLauncherAndZeroHidesIt) {
    PrivateBus bus({"body"});
    DBusDesktopNotifier notifier(bus.notifierConnection());
    notifier.showCount(3);
    // Zero has to be sent as an update of its own, or the launcher would go on showing 3.
    notifier.showCount(0);
    ASSERT_TRUE(processEventsUntil([&] { return bus.launcher.updates.size() == 2; }));
    EXPECT_EQ(bus.launcher.updates[0].first, "application://corvanta.desktop");
    EXPECT_EQ(bus.launcher.updates[0].second.value("count").toLongLong(), 3);
    EXPECT_TRUE(bus.launcher.updates[0].second.value("count-visible").toBool());
    EXPECT_EQ(bus.launcher.updates[1].second.value("count").toLongLong(), 0);
    EXPECT_FALSE(bus.launcher.updates[1].second.value("count-visible").toBool());
}

TEST(DBusDesktopNotifier, WithoutABusNothingIsSentAndNothingWaits) {
    testing::application();
    // No socket can exist under this path, so the connection fails and the notifier gets one that
    // is not connected.
    auto unreachable =
        QDBusConnection::connectToBus(QString("unix:path=/nonexistent/corvanta-test-bus"), "nowhere");
    ASSERT_FALSE(unreachable.isConnected());
    DBusDesktopNotifier notifier(unreachable);
    // No expectation follows these calls: the test passes when both return.
    notifier.post("Agent finished", "alpha: topic");
    notifier.showCount(2);
    QDBusConnection::disconnectFromBus("nowhere");
}

TEST(DBusDesktopNotifier, MarkupEscaping) {
    // The & has to be replaced before the angle brackets or in the same pass; done last, it would
    // turn "&lt;" into "&amp;lt;".
    EXPECT_EQ(DBusDesktopNotifier::markupEscaped("a<b>&c"), "a&lt;b&gt;&amp;c");
    // Quotes stay as they are, since the text goes between tags and not into an attribute.
    EXPECT_EQ(DBusDesktopNotifier::markupEscaped("plain \"quoted\" 'text'"), "plain \"quoted\" 'text'");
}

} // namespace
} // namespace corvanta

#include "DBusDesktopNotifierTests.moc"
