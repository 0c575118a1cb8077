/*
 * Opens a bus connection under a name of its own and builds the lock, sleep and clock watchers
 * with it. Teardown runs the other way, so the delay lock is let go before the connection's name
 * is given up.
 */
#include "System/SystemWatchers.h"

#include <atomic>

namespace corvanta {

namespace {

QString uniqueConnectionName() {
    // Connection names are process-wide; each instance keeps its own connection.
    static std::atomic<int> serial{0};
    return QStringLiteral("corvanta-system-%1").arg(++serial);
}

} // namespace

QString SystemWatchers::busAddress(const std::map<std::string, std::string>& variables) {
    auto named = variables.find("DBUS_SYSTEM_BUS_ADDRESS");
    // A variable that is set but empty counts as unset.
    if (named != variables.end() && !named->second.empty())
        return QString::fromStdString(named->second);
    return QStringLiteral("unix:path=/run/dbus/system_bus_socket");
}

// Members are built in the order of their declaration: the name before the bus opened under it,
// and the inhibitor before the sleep watcher, which keeps a reference to it.
SystemWatchers::SystemWatchers(const QString& busAddress)
    : connectionName_(uniqueConnectionName()),
      bus_(QDBusConnection::connectToBus(busAddress, connectionName_)), inhibitor_(bus_),
      sleep_(std::make_unique<SleepWatcher>(bus_, inhibitor_)),
      clock_(std::make_unique<ClockChangeWatcher>()) {}

SystemWatchers::~SystemWatchers() {
    clock_.reset();
    sleep_.reset(); // lets the delay lock go
    QDBusConnection::disconnectFromBus(connectionName_);
}

} // namespace corvanta
