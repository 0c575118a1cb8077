/*
 * Sorts failed reads by kind and keeps the pending state under each operation's name. In record
 * the order of the checks matters: refusals and git server failures come first and are reported
 * even without a network, then offline failures are dropped, a likely outage is announced, and the
 * rest is held with a deadline. A held failure leaves through release, whether a success, a second
 * failure or the deadline asks for it. Changes of availability go through setAvailability, which
 * signals them.
 */
#include "CorvantaUI/Status/ServiceStatus.h"

#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/GitHub/GitHubOutage.h"
#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"

#include <cmath>
#include <fmt/format.h>

namespace corvanta {

ServiceStatus& ServiceStatus::shared() {
    // Made at first use and never deleted, so its destructor does not run during the program's
    // exit.
    static auto* status = new ServiceStatus(ErrorLog::shared(), systemClock());
    return *status;
}

ServiceStatus::Clock ServiceStatus::systemClock() {
    return Clock{[] { return Date::now(); }, bootClockDeadlines()};
}

ServiceStatus::ServiceStatus(ErrorLog& log, Clock clock, QObject* parent)
    : QObject(parent), log_(log), clock_(std::move(clock)), self_(std::make_shared<ServiceStatus*>(this)) {}

ServiceStatus::~ServiceStatus() {
    *self_ = nullptr;
}

void ServiceStatus::record(const std::exception& failure, const std::string& operation, double hold) {
    std::string description = failure.what();
    // The host's own refusal, not a failed read: trying again changes nothing until the user acts, so it
    // is said at once, and once until the read succeeds or the reason changes. So is a failure of the
    // agents' git server (one that stopped answering was waited for and started again): the next read's
    // success would otherwise drop it unsaid.
    if (dynamic_cast<const RepositoryMirror::Unrecorded*>(&failure) ||
        dynamic_cast<const SandboxGitServer::Failure*>(&failure)) {
        // An older failure held for this read is dropped with its deadline, as the refusal takes
        // its place.
        release(operation);
        auto& said = refused_[operation];
        if (said != description) {
            said = description;
            log_.report(operation + ": " + description);
        }
        return;
    }
    if (!hasNetwork_)
        return;
    if (GitHubOutage::isOffline(failure))
        return;
    if (GitHubOutage::isLikely(failure)) {
        // The outage has been announced already; repeats stay silent until a success or the
        // network's return clears the flag.
        if (isUnavailable_)
            return;
        setAvailability(true, clock_.now());
        log_.report(
            "GitHub is not answering, so pull request state is what was last fetched. Retrying quietly; "
            "the first success says so. (" +
            description + ")");
        return;
    }
    // A second failure within the hold reports both reasons in one line. Nothing stays held after
    // that, so a third failure starts a new hold.
    if (auto first = release(operation)) {
        log_.report(operation + ": " + *first + "; then again: " + description);
        return;
    }
    held_[operation] = description;
    PerformanceLog::recordMessage(operation + ": " + description + " (held while the next read is tried)",
                                  true, PerformanceLog::isEnabled());
    std::weak_ptr<ServiceStatus*> weak = self_;
    // The deadline is stored under the operation, where release can find and cancel it.
    deadlines_[operation] = clock_.schedule(hold, [weak, operation] {
        // The lock fails once the object is gone, and the pointer inside is null while it is being
        // destroyed, so both are checked.
        auto self = weak.lock();
        if (!self || !*self)
            return;
        if (auto description = (*self)->release(operation))
            (*self)->log_.report(operation + ": " + *description + " (not read again since)");
    });
}

void ServiceStatus::recordSuccess(const std::string& operation) {
    // A success drops the held failure unsaid and forgets the last refusal, so the same reason is
    // reported again if it returns.
    release(operation);
    refused_.erase(operation);
    if (!isUnavailable_)
        return;
    // Read before setAvailability clears it, as the message needs the start.
    auto since = unavailableSince_;
    setAvailability(false, std::nullopt);
    std::string message = "GitHub is answering again";
    if (since)
        message += " after " + duration(*since);
    log_.note(message + "; pull request state is refreshing.");
}

void ServiceStatus::networkChanged(bool isOnline) {
    if (isOnline == hasNetwork_)
        return;
    hasNetwork_ = isOnline;
    if (!isOnline) {
        // An outage already under way keeps its start: unavailable from 10:00, network lost at
        // 10:05 and back at 10:20 gives "after 20 minutes".
        setAvailability(true, unavailableSince_ ? unavailableSince_ : std::optional<Date>(clock_.now()));
        PerformanceLog::recordMessage("No network route; pull request state is as last fetched", false,
                                      PerformanceLog::isEnabled());
    } else {
        auto since = unavailableSince_;
        setAvailability(false, std::nullopt);
        std::string line = "The network is back";
        if (since)
            line += " after " + duration(*since);
        PerformanceLog::recordMessage(line + "; refreshing pull request state", false,
                                      PerformanceLog::isEnabled());
    }
    // The network flag has changed even if setAvailability found nothing new, so this signal is
    // sent regardless; listeners may get two for one change.
    emit changed();
}

std::optional<std::string> ServiceStatus::release(const std::string& operation) {
    if (auto deadline = deadlines_.find(operation); deadline != deadlines_.end()) {
        // The entry leaves the map before the cancel, and the local pointer keeps the deadline
        // alive through it.
        auto pending = std::move(deadline->second);
        deadlines_.erase(deadline);
        pending->cancel();
    }
    auto it = held_.find(operation);
    if (it == held_.end())
        return std::nullopt;
    auto description = std::move(it->second);
    held_.erase(it);
    return description;
}

std::string ServiceStatus::duration(Date since) const {
    // Rounded down to whole minutes: 59 seconds is "less than a minute", 119 is "a minute" and 120
    // is "2 minutes". A clock set back falls under the first.
    auto minutes = static_cast<long long>(std::floor(clock_.now().secondsSince(since) / 60));
    if (minutes <= 0)
        return "less than a minute";
    if (minutes == 1)
        return "a minute";
    return fmt::format("{} minutes", minutes);
}

void ServiceStatus::setAvailability(bool isUnavailable, std::optional<Date> since) {
    // Both values are compared, since the start can change while the flag stays; without a change
    // no signal is sent.
    if (isUnavailable == isUnavailable_ && since == unavailableSince_)
        return;
    isUnavailable_ = isUnavailable;
    unavailableSince_ = since;
    emit changed();
}

} // namespace corvanta
