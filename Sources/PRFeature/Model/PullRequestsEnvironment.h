#pragma once

#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "TerminalUI/Kit/Deadline.h"

#include <functional>
#include <memory>

namespace corvanta {

class ErrorLog;
class ServiceStatus;

// What the pull-request tab's model needs beside its services. The settings store is required (the
// listing interval, signing and the stack selection are read from it at the moment of use); every
// other empty member takes the application's own: the shared error log and service status, the
// system clock, and sleeps on the clock that keeps counting while the machine sleeps.
struct PullRequestsEnvironment {
    std::shared_ptr<UserDefaults> defaults;
    ErrorLog* errorLog = nullptr;
    ServiceStatus* serviceStatus = nullptr;
    std::function<Date()> now;
    DeadlineScheduler sleeps;
};

} // namespace corvanta
