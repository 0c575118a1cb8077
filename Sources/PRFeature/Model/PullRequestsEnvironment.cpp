/*
 * Resolves the log, the service status and the network check at each call: a member that is set
 * wins, and an empty one falls back to the shared instance.
 */
#include "PRFeature/Model/PullRequestsEnvironment.h"

#include "CorvantaData/Platform/NetworkMonitor.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ServiceStatus.h"

namespace corvanta {

ErrorLog& PullRequestsEnvironment::log() const {
    return errorLog ? *errorLog : ErrorLog::shared();
}

ServiceStatus& PullRequestsEnvironment::status() const {
    return serviceStatus ? *serviceStatus : ServiceStatus::shared();
}

bool PullRequestsEnvironment::online() const {
    return isOnline ? isOnline() : NetworkMonitor::shared().isOnline();
}

} // namespace corvanta
