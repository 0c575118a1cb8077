/*
 * Sends notifications and the launcher count over D-Bus, holding back what cannot be sent yet. A
 * post passes through up to two waits, for the bus and then for the server's answer about markup,
 * and both keep it in `waiting_`. `useBus` ends the first wait and the reply handled in `ask` ends
 * the second, after which posts go straight to `send`. A count needs no answer, so it waits for
 * the bus alone.
 */
#include "CorvantaUI/Foundation/DBusDesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace corvanta {

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString launcherPath = QStringLiteral("/com/canonical/unity/launcherentry/corvanta");
const QString launcherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString desktopEntry = QStringLiteral("application://corvanta.desktop");
// What waits for a bus that is slow to come is bounded: a burst beyond it is dropped, oldest kept.
constexpr std::size_t waitingLimit = 64;

QString text(const std::string& value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

DBusDesktopNotifier::DBusDesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

DBusDesktopNotifier::DBusDesktopNotifier(QObject* parent) : QObject(parent) {}

void DBusDesktopNotifier::useBus(QDBusConnection bus) {
    if (bus_)
        return;
    // The bus must be in place before `showCount` runs, or the count would just be stored again.
    // Of several counts asked for earlier only the last is sent: 2 and then 3 sends 3.
    bus_ = std::move(bus);
    auto count = std::exchange(count_, std::nullopt);
    // The bus stays set although it is not connected, so later posts and counts are dropped while
    // it is down instead of piling up.
    if (!bus_->isConnected()) {
        waiting_.clear();
        return;
    }
    if (count)
        showCount(*count);
    if (!waiting_.empty())
        ask();
}

// Works byte by byte, which is sound for UTF-8 because the bytes of a multi-byte character never
// equal an ASCII one. "a<b & c" becomes "a&lt;b &amp; c".
std::string DBusDesktopNotifier::markupEscaped(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

void DBusDesktopNotifier::post(const std::string& title, const std::string& body) {
    if (!bus_) {
        if (waiting_.size() < waitingLimit)
            waiting_.emplace_back(title, body);
        return;
    }
    if (!bus_->isConnected())
        return;
    // This tests whether the answer is known, not what it is; a server without markup also takes
    // this path.
    if (readsMarkup_) {
        send(title, body);
        return;
    }
    waiting_.emplace_back(title, body);
    ask();
}

void DBusDesktopNotifier::ask() {
    // Posts made while the question is out join `waiting_` and leave with the same reply, so one
    // question serves them all.
    if (asking_)
        return;
    asking_ = true;
    auto question = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                   notificationsService, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(question), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        QDBusPendingReply<QStringList> reply = *watcher;
        // No answer counts as plain text: escaping for a server that shows text as it is would
        // show the entities themselves.
        readsMarkup_ = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
        asking_ = false;
        // `readsMarkup_` is set before this loop because `send` reads it to decide on escaping.
        // The posts leave in the order they were made.
        auto posts = std::exchange(waiting_, {});
        for (const auto& [title, body] : posts)
            send(title, body);
    });
}

void DBusDesktopNotifier::send(const std::string& title, const std::string& body) {
    auto message = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                  notificationsService, QStringLiteral("Notify"));
    // The arguments follow the order and types of the `Notify` method: 0 replaces no earlier
    // notification, and -1 leaves the display time to the server. Only the body is escaped, as the
    // title is plain text.
    message << QStringLiteral("Corvanta") << uint(0) << QString() << text(title)
            << text(readsMarkup_.value_or(false) ? markupEscaped(body) : body) << QStringList()
            << QVariantMap() << int(-1);
    // The answer (the notification's number) is of no use: nothing waits for it.
    bus_->asyncCall(message);
}

void DBusDesktopNotifier::showCount(int count) {
    if (!bus_) {
        count_ = count;
        return;
    }
    if (!bus_->isConnected())
        return;
    auto signal = QDBusMessage::createSignal(launcherPath, launcherInterface, QStringLiteral("Update"));
    // The count travels as a 64-bit integer, and zero or less also hides the badge.
    QVariantMap properties{{QStringLiteral("count"), QVariant::fromValue(qint64(count))},
                           {QStringLiteral("count-visible"), count > 0}};
    signal << desktopEntry << properties;
    bus_->send(signal);
}

} // namespace corvanta
