// The desktop's reduce-motion wish, read from a settings portal of the test's own on a private bus.

#include "CorvantaUI/Status/FeedbackLoopIcon.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "FeedbackFeature/Control/DesktopMotionSetting.h"
#include "TestSupport/PrivateNotificationBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <gtest/gtest.h>

namespace corvanta::testing {

// The settings portal's two calls, answering what the test sets; `Read` answers the value wrapped
// once more, as the portal does.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariant animations; // invalid: the portal knows no such setting
    int questions = 0;

public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        // Counted before the checks, so a refused question counts too; the case without the
        // setting relies on this when it expects exactly one.
        ++questions;
        if (group != "org.gnome.desktop.interface" || key != "enable-animations" || !animations.isValid()) {
            // Once an error reply is sent, Qt D-Bus ignores the slot's return value, so the empty
            // variant below never reaches the caller.
            sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            return {};
        }
        // The return type is one variant layer and the value inside it is another: false travels
        // as a variant holding a variant holding false.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
    }
};

namespace {

// Passed as the base class argument in PortalBus, so the application exists before the bus
// constructor runs. The list is static because a reference to it is handed out.
const QStringList& afterTheApplication() {
    application();
    static const QStringList none;
    return none;
}

// A private bus with the fake portal already registered on it. Tests declare it before the
// setting, so that it outlives a setting declared as a local after it.
struct PortalBus : PrivateNotificationBus {
    FakeSettingsPortal portal;
    QString name;
    QDBusConnection peer{QString()};

    PortalBus() : PrivateNotificationBus(afterTheApplication()) {
        // Qt hands back the existing connection when a name is reused, so each bus takes a fresh
        // name: settings-portal-1, then settings-portal-2.
        static int serial = 0;
        name = QStringLiteral("settings-portal-%1").arg(++serial);
        peer = QDBusConnection::connectToBus(address(), name);
        peer.registerService(DesktopMotionSetting::portalService);
        peer.registerObject(DesktopMotionSetting::portalPath, &portal, QDBusConnection::ExportAllSlots);
    }
    // Runs before the members and the base are destroyed, so the name is given up while the portal
    // object and the bus still exist.
    ~PortalBus() { QDBusConnection::disconnectFromBus(name); }

    // Sends the change signal with the value wrapped once, not twice as in Read. It leaves
    // portal.animations as it was, and it does not wait for delivery: the caller has to process
    // events before looking at the setting.
    void announce(const QVariant& value) {
        auto signal = QDBusMessage::createSignal(DesktopMotionSetting::portalPath,
                                                 DesktopMotionSetting::portalInterface, "SettingChanged");
        signal << QString("org.gnome.desktop.interface") << QString("enable-animations")
               << QVariant::fromValue(QDBusVariant(value));
        peer.send(signal);
    }
};

TEST(DesktopMotionSettingTest, ThePortalsAnswerDecidesWhetherTheIconTurns) {
    struct Case {
        const char* name;
        QVariant animations;
        bool reduces;
    };
    // The last case tells a type check from a conversion: QVariant would convert the string
    // "false" to the Boolean false, which would wrongly reduce motion.
    const std::vector<Case> cases{
        {"animations off: no motion", false, true},
        {"animations on", true, false},
        {"no such setting: motion allowed", QVariant(), false},
        {"not a Boolean: motion allowed", QString("false"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortalBus bus;
        ASSERT_FALSE(bus.address().isEmpty());
        // Set before the setting exists, because the portal is asked only once and must already
        // have this answer.
        bus.portal.animations = c.animations;
        DesktopMotionSetting setting(bus.notifierConnection());
        FeedbackLoopIcon icon(true);
        setting.follow(&icon);
        // The portal object lives in this same thread, so its answer can only come while events
        // are processed.
        ASSERT_TRUE(processEventsUntil([&] { return setting.hasAnswered(); }));
        // One question is enough even when the portal replies with an error; there is no second
        // try.
        EXPECT_EQ(bus.portal.questions, 1);
        EXPECT_EQ(setting.reducesMotion(), c.reduces);
        EXPECT_EQ(icon.isTurning(), !c.reduces);
    }
}

TEST(DesktopMotionSettingTest, SwitchingAnimationsOffStopsATurningIcon) {
    PortalBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    bus.portal.animations = true;
    DesktopMotionSetting setting(bus.notifierConnection());
    ASSERT_TRUE(processEventsUntil([&] { return setting.hasAnswered(); }));
    FeedbackLoopIcon icon(true);
    // The answer is already in, so following must apply it at once: the next check runs without
    // processing any events.
    setting.follow(&icon);
    EXPECT_TRUE(icon.isTurning());

    bus.announce(false);
    // Waits on the setting and then checks the icon directly, so the icon has to be told in the
    // same step in which the setting changes.
    ASSERT_TRUE(processEventsUntil([&] { return setting.reducesMotion(); }));
    EXPECT_FALSE(icon.isTurning());
    EXPECT_EQ(icon.angle(), 0) << "the symbol comes to rest upright";

    bus.announce(true);
    ASSERT_TRUE(processEventsUntil([&] { return !setting.reducesMotion(); }));
    EXPECT_TRUE(icon.isTurning());
}

TEST(DesktopMotionSettingTest, EveryIconOfTheApplicationFollowsOnceShown) {
    PortalBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    bus.portal.animations = true;
    // Held by pointer so that the test can destroy it while the row and its icons live on.
    auto setting = std::make_unique<DesktopMotionSetting>(bus.notifierConnection());
    setting->followEveryIcon(QCoreApplication::instance());
    ASSERT_TRUE(processEventsUntil([&] { return setting->hasAnswered(); }));

    // Icons deep in some view, made by code that knows nothing of the setting.
    QWidget row;
    auto* before = new FeedbackLoopIcon(true, &row);
    row.show();
    bus.announce(false);
    ASSERT_TRUE(processEventsUntil([&] { return setting->reducesMotion(); }));
    EXPECT_FALSE(before->isTurning());
    // A child added to a parent that is already visible stays hidden until it is shown itself,
    // hence the explicit show below.
    auto* after = new FeedbackLoopIcon(true, &row);
    after->show();
    EXPECT_FALSE(after->isTurning()) << "an icon shown later starts at rest";

    bus.announce(true);
    ASSERT_TRUE(processEventsUntil([&] { return !setting->reducesMotion(); }));
    EXPECT_TRUE(before->isTurning() && after->isTurning());

    // The setting gone, icons keep what they last had and nothing dangles.
    setting.reset();
    // With no setting left to tell it otherwise, the icon keeps the turning state it was
    // constructed with.
    auto* orphan = new FeedbackLoopIcon(true, &row);
    orphan->show();
    EXPECT_TRUE(orphan->isTurning());
}

TEST(DesktopMotionSettingTest, WithoutABusMotionIsAllowedAndNothingWaits) {
    application();
    auto unreachable =
        QDBusConnection::connectToBus(QString("unix:path=/nonexistent/corvanta-test-bus"), "no-portal");
    ASSERT_FALSE(unreachable.isConnected());
    DesktopMotionSetting setting(unreachable);
    // Checked without processing events: a connection that is already dead counts as answered at
    // once, unlike a setting that has been given no bus yet.
    EXPECT_TRUE(setting.hasAnswered());
    EXPECT_FALSE(setting.reducesMotion());
    QDBusConnection::disconnectFromBus("no-portal");
}

TEST(DesktopMotionSettingTest, MotionIsAllowedUntilTheBusComesAndThePortalAnswers) {
    PortalBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    bus.portal.animations = false;
    // Made without a bus, so it stays unanswered and allows motion until useBus is called.
    DesktopMotionSetting setting;
    FeedbackLoopIcon icon(true);
    setting.follow(&icon);
    EXPECT_FALSE(setting.hasAnswered());
    EXPECT_FALSE(setting.reducesMotion());
    EXPECT_TRUE(icon.isTurning());

    setting.useBus(bus.notifierConnection());
    ASSERT_TRUE(processEventsUntil([&] { return setting.hasAnswered(); }));
    EXPECT_EQ(bus.portal.questions, 1);
    EXPECT_TRUE(setting.reducesMotion());
    EXPECT_FALSE(icon.isTurning()) << "an icon that followed before the bus came stops";

    bus.announce(true);
    ASSERT_TRUE(processEventsUntil([&] { return !setting.reducesMotion(); }));
    EXPECT_TRUE(icon.isTurning()) << "changes are followed once the bus is there";
}

TEST(DesktopMotionSettingTest, UnwrapsTheAnswerForms) {
    // Adds one variant layer per call; two layers match what the fake portal's Read returns, one
    // layer what its signal carries.
    const auto wrapped = [](QVariant value) { return QVariant::fromValue(QDBusVariant(std::move(value))); };
    EXPECT_EQ(DesktopMotionSetting::animationsEnabled(QVariant(false)), false);
    EXPECT_EQ(DesktopMotionSetting::animationsEnabled(wrapped(true)), true);
    EXPECT_EQ(DesktopMotionSetting::animationsEnabled(wrapped(wrapped(false))), false);
    // The integer 1 would convert to true, but only a real Boolean counts. The empty result stays
    // distinct from false, so an odd answer does not stop motion.
    EXPECT_EQ(DesktopMotionSetting::animationsEnabled(QVariant(1)), std::nullopt);
    EXPECT_EQ(DesktopMotionSetting::animationsEnabled(QVariant()), std::nullopt);
}

} // namespace
} // namespace corvanta::testing

#include "DesktopMotionSettingTests.moc"
