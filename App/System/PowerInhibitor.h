#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>

namespace corvanta {

// Locks of the login manager (systemd-logind) against sleep: each lock is a descriptor logind hands
// out, held while it stays open. Without a system bus, or with a login manager that is missing or
// refuses, a lock is simply never held: the application works on without one and reports nothing.
class PowerInhibitor {
public:
    // A held or requested lock; closing it (destroying the last handle) ends it, also when logind's
    // answer is still on its way (the descriptor is then closed as it arrives).
    class Lock {
    public:
        struct State;
        explicit Lock(std::shared_ptr<State> state) : state_(std::move(state)) {}
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        // Whether logind's descriptor is held now.
        bool isHeld() const;

    private:
        std::shared_ptr<State> state_;
    };

    explicit PowerInhibitor(QDBusConnection bus);

    // Asks for a lock of `what` ("idle", "sleep") in `mode` ("block" or "delay") for `why`, in the
    // application's name. Never blocks: the answer is taken when it comes.
    std::shared_ptr<Lock> take(const QString& what, const QString& why, const QString& mode) const;

    bool hasBus() const { return bus_.isConnected(); }

private:
    QDBusConnection bus_;
};

} // namespace corvanta
