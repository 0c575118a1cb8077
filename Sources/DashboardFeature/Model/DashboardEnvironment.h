#pragma once

#include "CorvantaData/Platform/WorkspaceWatcher.h"
#include "CorvantaData/Sessions/Overview/OverviewReading.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/GitReadScope.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "CorvantaUI/Foundation/DesktopNotifier.h"
#include "CorvantaUI/Kit/Deadline.h"

#include <functional>
#include <memory>
#include <vector>

namespace corvanta {

class ErrorLog;
class ServiceStatus;
struct SessionService;

// What the dashboard model needs beside its four services. Every empty member takes the
// application's own: the shared error log, the system clock, sleeps on the clock that keeps counting
// while the machine sleeps, the process's network monitor, the session service's workspace watcher
// and its overview reading, whether the application is the active one, and the completion sounds.
// The settings store is required; without a notifier nothing is posted and no count is shown.
struct DashboardEnvironment {
    std::shared_ptr<UserDefaults> defaults;
    ErrorLog* errorLog = nullptr;
    std::function<Date()> now;
    DeadlineScheduler sleeps;
    std::function<bool()> isOnline;
    using MakeWatcher = std::function<std::unique_ptr<WorkspaceWatcher>(const SessionService&)>;
    MakeWatcher makeWatcher;
    // Runs off the main thread.
    std::function<OverviewReading::Overview(const GitReadScope&, const std::vector<RepositoryGroup>&, bool)>
        overview;
    std::shared_ptr<DesktopNotifier> notifier;
    std::function<bool()> isApplicationActive;
    // Plays a sound file; an empty path plays nothing.
    std::function<void(const std::string& path)> playSound;
    // Where failed GitHub reads are held and GitHub's availability is read; the shared one when unset.
    ServiceStatus* serviceStatus = nullptr;
};

} // namespace corvanta
