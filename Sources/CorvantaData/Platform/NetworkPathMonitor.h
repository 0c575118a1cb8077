#pragma once

#include "CorvantaDomain/Kit/SerialQueue.h"

#include <functional>
#include <memory>

namespace corvanta {

// One monitor of the machine's network path. Once started it reports on the given queue whether the
// path is satisfied: the state it finds first, then again whenever the platform signals that routes
// or addresses may have changed, until it is cancelled.
class NetworkPathMonitor {
public:
    using Handler = std::function<void(bool satisfied)>;

    virtual ~NetworkPathMonitor() = default;

    // Called at most once.
    virtual void start(std::shared_ptr<SerialQueue> queue, Handler handler) = 0;
    // Stops watching the platform and returns promptly; reports already queued may still run.
    // Safe to call more than once and without a start.
    virtual void cancel() = 0;
};

using NetworkPathMonitorFactory = std::function<std::unique_ptr<NetworkPathMonitor>()>;

} // namespace corvanta
