#pragma once

#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Kit/Deadline.h"
#include "PRFeature/Model/PullRequestDraftWriter.h"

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
    // Whether the machine has a route to the network; empty asks the shared network monitor.
    std::function<bool()> isOnline;
    // Writes the composer's drafts; empty gives the model one of its own. The application shares one
    // among its tabs and finishes it before it quits.
    std::shared_ptr<PullRequestDraftWriter> drafts;

    // The members, or the application's own where they are empty.
    ErrorLog& log() const;
    ServiceStatus& status() const;
    bool online() const;
};

} // namespace corvanta
