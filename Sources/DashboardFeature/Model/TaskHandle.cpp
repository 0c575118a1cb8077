#include "DashboardFeature/Model/TaskHandle.h"

#include <utility>

namespace corvanta {

void TaskHandle::whenFinished(std::function<void()> waiter) {
    if (finished_) {
        waiter();
        return;
    }
    waiters_.push_back(std::move(waiter));
}

void TaskHandle::finish() {
    if (finished_)
        return;
    finished_ = true;
    // A waiter may add waiters of its own to other handles, never to this finished one.
    auto waiters = std::exchange(waiters_, {});
    for (auto& waiter : waiters)
        waiter();
}

} // namespace corvanta
