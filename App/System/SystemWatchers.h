#pragma once

#include "System/ClockChangeWatcher.h"
#include "System/PowerInhibitor.h"
#include "System/SleepWatcher.h"

#include <QDBusConnection>
#include <map>
#include <memory>
#include <string>

namespace corvanta {

// What the application follows of the machine, once per process: the system bus with the login
// manager's locks and its sleep and wake, and the kernel's clock changes. Without a system bus the
// locks are never held and no sleep is announced; everything else works as before.
class SystemWatchers {
public:
    // The system bus that DBUS_SYSTEM_BUS_ADDRESS among `variables` names, else the standard one.
    static QString busAddress(const std::map<std::string, std::string>& variables);

    explicit SystemWatchers(const QString& busAddress);
    ~SystemWatchers();
    SystemWatchers(const SystemWatchers&) = delete;
    SystemWatchers& operator=(const SystemWatchers&) = delete;

    const QDBusConnection& bus() const { return bus_; }
    const PowerInhibitor& inhibitor() const { return inhibitor_; }
    SleepWatcher& sleep() const { return *sleep_; }
    ClockChangeWatcher& clock() const { return *clock_; }

private:
    QString connectionName_;
    QDBusConnection bus_;
    PowerInhibitor inhibitor_;
    std::unique_ptr<SleepWatcher> sleep_;
    std::unique_ptr<ClockChangeWatcher> clock_;
};

} // namespace corvanta
