#pragma once

#include "CorvantaDomain/Kit/CancellationError.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace corvanta {

// Lets one remote operation per repository run at a time, the others waiting strictly in the order
// they arrived. A repository is keyed by its common git directory, so all of its worktrees share one
// line. The lock guards the table only; operations run outside it.
class RemoteOperations {
public:
    static RemoteOperations& shared();

    // Waits for the repository's turn, then runs the operation and returns what it returns. A caller
    // whose stop was requested by the time its turn comes throws CancellationError without running
    // the operation; it keeps its place in the line while it waits, so nobody behind it jumps ahead.
    // An operation must not start another one for the same repository: it would wait behind itself.
    template <class Operation>
    auto run(const std::string& repository, Operation&& operation, std::stop_token stop = {})
        -> decltype(operation()) {
        Turn turn(*this, repository);
        if (stop.stop_requested())
            throw CancellationError();
        return operation();
    }

    // How many callers wait behind the running operation; none when nothing of the repository runs.
    std::optional<std::size_t> waiterCount(const std::string& repository) const;

private:
    struct Waiter {
        bool resumed = false;
        std::condition_variable wake;
    };

    class Turn {
    public:
        Turn(RemoteOperations& queue, std::string repository);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        RemoteOperations& queue_;
        std::string repository_;
    };

    void acquire(const std::string& repository);
    void handOver(const std::string& repository);

    mutable std::mutex mutex_;
    // Present exactly while an operation of the repository runs; the list holds the callers behind it.
    std::map<std::string, std::deque<std::shared_ptr<Waiter>>> waiters_;
};

} // namespace corvanta
