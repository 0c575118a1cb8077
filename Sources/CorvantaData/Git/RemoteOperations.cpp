#include "CorvantaData/Git/RemoteOperations.h"

#include <cassert>
#include <set>

namespace corvanta {

namespace {

// The repositories whose turn this thread holds: asking again for one of them would wait forever.
thread_local std::multiset<std::string> heldByThisThread;

} // namespace

RemoteOperations& RemoteOperations::shared() {
    static RemoteOperations instance;
    return instance;
}

std::optional<std::size_t> RemoteOperations::waiterCount(const std::string& repository) const {
    std::lock_guard lock(mutex_);
    auto found = waiters_.find(repository);
    if (found == waiters_.end())
        return std::nullopt;
    return found->second.size();
}

RemoteOperations::Turn::Turn(RemoteOperations& queue, std::string repository)
    : queue_(queue), repository_(std::move(repository)) {
    assert(!heldByThisThread.contains(repository_) && "a remote operation waits for its own repository");
    queue_.acquire(repository_);
    heldByThisThread.insert(repository_);
}

RemoteOperations::Turn::~Turn() {
    heldByThisThread.erase(heldByThisThread.find(repository_));
    queue_.handOver(repository_);
}

void RemoteOperations::acquire(const std::string& repository) {
    std::unique_lock lock(mutex_);
    auto found = waiters_.find(repository);
    if (found == waiters_.end()) {
        waiters_.emplace(repository, std::deque<std::shared_ptr<Waiter>>{});
        return;
    }
    // Joining the line and starting to wait happen under one hold of the lock, so no hand-over can
    // slip in between.
    auto waiter = std::make_shared<Waiter>();
    found->second.push_back(waiter);
    waiter->wake.wait(lock, [&] { return waiter->resumed; });
}

void RemoteOperations::handOver(const std::string& repository) {
    std::lock_guard lock(mutex_);
    auto found = waiters_.find(repository);
    if (found == waiters_.end())
        return;
    if (found->second.empty()) {
        waiters_.erase(found);
        return;
    }
    auto next = std::move(found->second.front());
    found->second.pop_front();
    next->resumed = true;
    next->wake.notify_one();
}

} // namespace corvanta
