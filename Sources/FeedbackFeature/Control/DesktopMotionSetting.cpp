/*
 * Tracks whether the desktop wants less motion and passes the answer on to the loop icons. A bus,
 * given at construction or later, leads to one asynchronous question and a subscription; both feed
 * apply, which stores the value and signals only real changes. Icons get the current value when
 * they start to follow and later ones through that signal. An event filter on the application can
 * enrol icons as they are polished.
 */
#include "FeedbackFeature/Control/DesktopMotionSetting.h"

#include "CorvantaUI/Status/FeedbackLoopIcon.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>

namespace corvanta {

DesktopMotionSetting::DesktopMotionSetting(QDBusConnection bus, QObject* parent) : QObject(parent) {
    useBus(std::move(bus));
}

DesktopMotionSetting::DesktopMotionSetting(QObject* parent) : QObject(parent) {}

// The first bus is kept even when it is not connected; a later call does not replace it.
void DesktopMotionSetting::useBus(QDBusConnection bus) {
    if (bus_)
        return;
    bus_ = std::move(bus);
    if (!bus_->isConnected()) {
        // No answer can come over this bus, so the question counts as settled at once and motion
        // stays allowed.
        answered_ = true;
        return;
    }
    // Subscribed before asking, so a change between the question and the answer is not lost.
    bus_->connect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                  QString::fromLatin1(portalInterface), QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    auto question =
        QDBusMessage::createMethodCall(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                                       QString::fromLatin1(portalInterface), QStringLiteral("Read"));
    question << QString::fromLatin1(settingNamespace) << QString::fromLatin1(settingKey);
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(question), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        // Set before apply, so whoever reacts to reducesMotionChanged already finds hasAnswered
        // true. An error also counts as an answer and leaves the motion value as it was.
        answered_ = true;
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError())
            apply(reply.value().variant());
    });
}

// Unwraps nested variants until a plain value is left. For a doubly wrapped false, the caller
// removes the outer layer, the loop removes the inner one, and the result is false, which apply
// turns into reduced motion.
std::optional<bool> DesktopMotionSetting::animationsEnabled(const QVariant& answer) {
    QVariant value = answer;
    // At most a few layers: a hostile peer cannot make this loop long.
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>() &&
                        value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    // The type must be exactly bool: a number or a string such as "false" is rejected, not
    // converted.
    if (value.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value.toBool();
}

// An unusable answer keeps the last known value, and a repeated one emits nothing. The field is
// updated before the signal, so receivers that ask reducesMotion see the new value.
void DesktopMotionSetting::apply(const QVariant& answer) {
    const auto enabled = animationsEnabled(answer);
    if (!enabled)
        return;
    const bool reduces = !*enabled;
    if (reduces == reducesMotion_)
        return;
    reducesMotion_ = reduces;
    emit reducesMotionChanged(reduces);
}

// The portal reports changes of other settings through the same signal, so both group and key must
// match.
void DesktopMotionSetting::settingChanged(const QString& group, const QString& key,
                                          const QDBusVariant& value) {
    if (group == QLatin1String(settingNamespace) && key == QLatin1String(settingKey))
        apply(value.variant());
}

// The current value is handed over first, because the signal fires only on the next change. The
// unique connection means that following an icon again, for instance when it is polished once
// more, does not connect it twice.
void DesktopMotionSetting::follow(FeedbackLoopIcon* icon) {
    if (!icon)
        return;
    icon->setReducesMotion(reducesMotion_);
    connect(this, &DesktopMotionSetting::reducesMotionChanged, icon, &FeedbackLoopIcon::setReducesMotion,
            Qt::UniqueConnection);
}

void DesktopMotionSetting::followEveryIcon(QCoreApplication* application) {
    if (application)
        application->installEventFilter(this);
}

bool DesktopMotionSetting::eventFilter(QObject* watched, QEvent* event) {
    // Every widget is polished once before it is first shown: the one moment all icons pass through.
    if (event->type() == QEvent::Polish)
        if (auto* icon = qobject_cast<FeedbackLoopIcon*>(watched))
            follow(icon);
    // The filter only watches; false lets the event go on to its widget.
    return false;
}

} // namespace corvanta
