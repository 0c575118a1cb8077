#include "Window/WindowTasks.h"

namespace corvanta {

namespace {

QCoro::Task<> counted(std::shared_ptr<int> running, std::function<QCoro::Task<>(std::stop_token)> body,
                      std::stop_token stop) {
    ++*running;
    try {
        // Named, not a temporary of the co_await expression: g++ 12 may destroy such temporaries twice.
        auto task = body(stop);
        co_await task;
    } catch (...) {
        // A window task reports its own failures; one that escapes only ends the task.
    }
    --*running;
}

} // namespace

void WindowTasks::start(std::function<QCoro::Task<>(std::stop_token)> body) {
    // Not awaited: the coroutine runs on from the main thread's event loop and frees itself at its end.
    counted(running_, std::move(body), stop_.get_token());
}

QCoro::Task<> WindowTasks::run(std::function<QCoro::Task<>(std::stop_token)> body) {
    return counted(running_, std::move(body), stop_.get_token());
}

} // namespace corvanta
