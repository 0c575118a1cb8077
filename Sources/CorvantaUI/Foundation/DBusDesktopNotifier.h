#pragma once

#include "CorvantaUI/Foundation/DesktopNotifier.h"

#include <QDBusConnection>
#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta {

// Notifications through the freedesktop notification server, and the waiting-work count through the
// launcher-entry signal of the desktop file "corvanta.desktop". Every call is sent without waiting
// for an answer. A server that reads bodies as markup gets them escaped; the first post asks the
// server once what it reads. Without a connected bus nothing is sent. Main thread only.
class DBusDesktopNotifier : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    explicit DBusDesktopNotifier(QDBusConnection bus, QObject* parent = nullptr);
    // Over the session bus.
    static std::shared_ptr<DBusDesktopNotifier> overSessionBus();

    void post(const std::string& title, const std::string& body) override;
    void showCount(int count) override;

    // "&", "<" and ">" as entities, for a server that reads bodies as markup.
    static std::string markupEscaped(std::string_view text);

private:
    void send(const std::string& title, const std::string& body);

    QDBusConnection bus_;
    std::optional<bool> readsMarkup_;
    bool asking_ = false;
    std::vector<std::pair<std::string, std::string>> waiting_; // posts made before the answer came
};

} // namespace corvanta
