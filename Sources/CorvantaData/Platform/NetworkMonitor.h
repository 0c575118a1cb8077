#pragma once

#include "CorvantaData/Platform/NetworkChangeStream.h"
#include "CorvantaData/Platform/NetworkPathMonitor.h"
#include "CorvantaDomain/Kit/SerialQueue.h"

#include <memory>
#include <mutex>

namespace corvanta {

// Whether there is a route to the network, as process-wide state fed by the change streams.
// Until a stream has seen its first path update the state is unknown, which counts as online.
class NetworkMonitor {
public:
    // Over the kernel's routing tables, reporting on the process's "corvanta.network-path" queue.
    NetworkMonitor();
    NetworkMonitor(NetworkPathMonitorFactory makePathMonitor, std::shared_ptr<SerialQueue> queue);

    static NetworkMonitor& shared();

    // False only when the last path update said there is no route.
    bool isOnline() const;

    // Starts a path monitor of its own. The first update that moves the shared state away from its
    // current value is yielded, and after that every change; updates that leave it as it was yield
    // nothing.
    NetworkChangeStream changes();

private:
    enum class Reachability { unknown, online, offline };

    struct State {
        mutable std::mutex mutex;
        Reachability reachability = Reachability::unknown;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
    NetworkPathMonitorFactory makePathMonitor_;
    std::shared_ptr<SerialQueue> queue_;
};

} // namespace corvanta
