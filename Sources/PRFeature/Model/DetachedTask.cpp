#include "PRFeature/Model/DetachedTask.h"

namespace corvanta {

namespace {

QCoro::Task<> running(std::function<QCoro::Task<>()> body) {
    try {
        // Named, not a temporary of the co_await expression: g++ 12 may destroy such temporaries twice.
        auto task = body();
        co_await task;
    } catch (...) {
        // The model's tasks report their own failures; one that escapes only ends the task.
    }
}

} // namespace

void startDetached(std::function<QCoro::Task<>()> body) {
    // Not awaited: the coroutine frees itself at its end.
    running(std::move(body));
}

} // namespace corvanta
