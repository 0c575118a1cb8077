#pragma once

#include "CorvantaData/Platform/WorkspaceWatcher.h"
#include "CorvantaData/Sessions/OverviewReading.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/GitReadScope.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "TerminalUI/Kit/Deadline.h"

#include <functional>
#include <memory>
#include <vector>

namespace corvanta {

class ErrorLog;
struct SessionService;

// What the dashboard model needs beside its four services. Every empty member takes the
// application's own: the shared error log, the system clock, sleeps on the clock that keeps counting
// while the machine sleeps, the process's network monitor, the session service's workspace watcher
// and its overview reading. The settings store is required.
struct DashboardEnvironment {
    std::shared_ptr<UserDefaults> defaults;
    ErrorLog* errorLog = nullptr;
    std::function<Date()> now;
    DeadlineScheduler sleeps;
    std::function<bool()> isOnline;
    std::function<std::unique_ptr<WorkspaceWatcher>(const SessionService&)> makeWatcher;
    // Runs off the main thread.
    std::function<OverviewReading::Overview(const GitReadScope&, const std::vector<RepositoryGroup>&, bool)>
        overview;
};

} // namespace corvanta
