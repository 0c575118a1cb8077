#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

namespace corvanta {

class FeedbackLoopIcon;

// The desktop's wish for less motion: its "enable-animations" setting of "org.gnome.desktop.interface",
// read through the settings portal ("org.freedesktop.portal.Settings") on the bus it is given and
// followed through the portal's change signal. Until the portal answers, and when there is none, motion
// is allowed. Main thread only.
class DesktopMotionSetting : public QObject {
    Q_OBJECT
public:
    static constexpr const char* portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* portalInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* settingNamespace = "org.gnome.desktop.interface";
    static constexpr const char* settingKey = "enable-animations";

    // Asks the portal at once, without waiting for the answer.
    explicit DesktopMotionSetting(QDBusConnection bus, QObject* parent = nullptr);
    // One whose bus comes later, through `useBus`; motion is allowed until then.
    explicit DesktopMotionSetting(QObject* parent = nullptr);

    // The bus for a setting made without one: asks the portal now. Only the first call counts.
    void useBus(QDBusConnection bus);

    bool reducesMotion() const { return reducesMotion_; }
    // Whether the portal has answered the first question (with a value or an error).
    bool hasAnswered() const { return answered_; }

    // The icon stops turning while the desktop asks for less motion, from now on and while both live.
    void follow(FeedbackLoopIcon* icon);
    // Every loop icon of the application follows, whichever view makes it, from its first showing on.
    void followEveryIcon(QCoreApplication* application);

    // "enable-animations" from a portal answer: the portal's older Read wraps the value in one more
    // variant than ReadOne and the change signal do. None for anything but a Boolean.
    static std::optional<bool> animationsEnabled(const QVariant& answer);

signals:
    void reducesMotionChanged(bool reducesMotion);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(const QVariant& answer);

    std::optional<QDBusConnection> bus_;
    bool reducesMotion_ = false;
    bool answered_ = false;
};

} // namespace corvanta
