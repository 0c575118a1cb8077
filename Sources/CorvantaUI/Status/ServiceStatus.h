#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare>, which the date type needs
#include "CorvantaDomain/Kit/Date.h"
#endif
#include "CorvantaUI/Kit/Deadline.h"
#include "CorvantaUI/Status/ErrorLog.h"

#include <QObject>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace corvanta {

// Decides which failed GitHub reads the user sees, and when: a likely outage is announced once and
// marks GitHub unavailable until a read succeeds; the host's refusal to ask GitHub about a repository
// it keeps no record of, and a failure of the agents' git server, are said at once, once until the
// read succeeds or the reason changes; any other failure is held quietly and shown only when the same
// read fails again or is not read again within the hold; failures without a network route are
// ignored. Main thread only.
class ServiceStatus : public QObject {
    Q_OBJECT
public:
    struct Clock {
        std::function<Date()> now;
        DeadlineScheduler schedule;
    };

    static constexpr double holdSeconds = 90;

    static ServiceStatus& shared();

    // The wall clock and boot-clock deadlines.
    static Clock systemClock();

    ServiceStatus(ErrorLog& log, Clock clock, QObject* parent = nullptr);
    ~ServiceStatus() override;

    void record(const std::exception& failure, const std::string& operation, double hold);
    void recordSuccess(const std::string& operation);
    void networkChanged(bool isOnline);

    bool isUnavailable() const { return isUnavailable_; }
    std::optional<Date> unavailableSince() const { return unavailableSince_; }
    bool hasNetwork() const { return hasNetwork_; }
    // Whether a failure of the operation is held.
    bool isHolding(const std::string& operation) const { return held_.count(operation) > 0; }

signals:
    void changed();

private:
    std::optional<std::string> release(const std::string& operation);
    std::string duration(Date since) const;
    void setAvailability(bool isUnavailable, std::optional<Date> since);

    ErrorLog& log_;
    Clock clock_;
    bool isUnavailable_ = false;
    std::optional<Date> unavailableSince_;
    bool hasNetwork_ = true;
    std::map<std::string, std::string> held_;
    // The refusal last said for each read.
    std::map<std::string, std::string> refused_;
    std::map<std::string, std::unique_ptr<Deadline>> deadlines_;
    // Tells a deadline that outlives this object (its moment passed as it went) to do nothing.
    std::shared_ptr<ServiceStatus*> self_;
};

} // namespace corvanta
