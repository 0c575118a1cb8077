#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvanta {

// Which of the model's tasks the main thread executes at this moment. A coroutine has no identity of
// its own that code inside it could ask for, so the model tracks one: a task's body is started with
// `runAs`, and every suspension of the model's tasks goes through `suspend`, which drops the identity
// while the task waits and gives it back for exactly the time the task runs again. Code called from a
// task's body (however deep, across its suspensions) therefore sees that task, and code run by an
// event or by another task sees that one, or none. Main thread only.
class TaskIdentity {
public:
    using ID = std::optional<std::uint64_t>;

    TaskIdentity() = default;
    TaskIdentity(const TaskIdentity&) = delete;
    TaskIdentity& operator=(const TaskIdentity&) = delete;
    // Suspended code whose owner has gone is never resumed.
    ~TaskIdentity() = default;

    ID current() const { return current_; }

    // Runs `body` as the task `id`, then restores the identity that was current.
    template <class Body> void runAs(ID id, Body&& body) {
        auto previous = std::exchange(current_, id);
        struct Restore {
            TaskIdentity& identity;
            ID previous;
            ~Restore() { identity.current_ = previous; }
        } restore{*this, previous};
        std::forward<Body>(body)();
    }

    // Hands `begin` the resumption of the awaiting code; `begin` starts the wait and returns, and the
    // resumption is called later on the main thread (a second call does nothing).
    using Begin = std::function<void(std::function<void()> resume)>;

    class Suspension {
    public:
        Suspension(TaskIdentity& identity, Begin begin) : identity_(&identity), begin_(std::move(begin)) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            auto mine = identity_->current_;
            identity_->current_.reset();
            std::weak_ptr<int> alive = identity_->alive_;
            auto used = std::make_shared<bool>(false);
            // Moved out first: a resumption that comes at once may end the coroutine and its frame.
            auto begin = std::move(begin_);
            begin([identity = identity_, alive, mine, handle, used] {
                if (*used || alive.expired())
                    return;
                *used = true;
                identity->runAs(mine, [handle] { handle.resume(); });
            });
        }
        void await_resume() const noexcept {}

    private:
        TaskIdentity* identity_;
        Begin begin_;
    };

    Suspension suspend(Begin begin) { return Suspension(*this, std::move(begin)); }

private:
    ID current_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace corvanta
