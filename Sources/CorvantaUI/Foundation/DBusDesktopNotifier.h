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
    // One whose bus comes later, through `useBus`: what is asked before then is kept for it.
    explicit DBusDesktopNotifier(QObject* parent = nullptr);

    // The bus for a notifier made without one; posts and the count made before it are sent now, or
    // dropped when it is not connected. Only the first call counts.
    void useBus(QDBusConnection bus);
    bool hasBus() const { return bus_.has_value(); }

    void post(const std::string& title, const std::string& body) override;
    void showCount(int count) override;

    // "&", "<" and ">" as entities, for a server that reads bodies as markup.
    static std::string markupEscaped(std::string_view text);

private:
    void send(const std::string& title, const std::string& body);

    void ask();

    std::optional<QDBusConnection> bus_;
    std::optional<int> count_; // the last count asked for before the bus came
    std::optional<bool> readsMarkup_;
    bool asking_ = false;
    // Posts made before the bus or the server's answer came.
    std::vector<std::pair<std::string, std::string>> waiting_;
};

} // namespace corvanta
