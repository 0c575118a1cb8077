#pragma once

// Service calls block (they wait on child processes and files), so the interface runs them on a
// worker and resumes on the main thread:
//     auto reading = offMainThread([&] { return ...; });
//     auto rows = co_await reading;
// An exception of the call is rethrown at the `co_await`, on the main thread. The task is named before
// it is awaited: g++ 12 may destroy a temporary of a co_await expression twice.

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvanta {

// The workers of service calls. Calls mostly wait on other processes, so the pool is wider than the
// machine's cores: one slow call must not hold up the rest.
QThreadPool& serviceThreadPool();

namespace detail {

template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    T take() {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <> struct Outcome<void> {
    std::exception_ptr error;

    void take() {
        if (error)
            std::rethrow_exception(error);
    }
};

template <class Work> auto capture(Work& work) {
    using T = std::invoke_result_t<Work&>;
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>)
            work();
        else
            outcome.value.emplace(work());
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

template <class Work> QFuture<Outcome<std::invoke_result_t<Work&>>> startOnWorker(Work work) {
    return QtConcurrent::run(&serviceThreadPool(),
                             [work = std::move(work)]() mutable { return capture(work); });
}

} // namespace detail

// Runs `work` on a worker of `serviceThreadPool()` and resumes the awaiting coroutine on the thread it
// awaited from (the main thread for the interface), with the result or the exception.
template <class Work> QCoro::Task<std::invoke_result_t<Work&>> offMainThread(Work work) {
    // Named, not a temporary of the co_await expression: g++ 12 may destroy such temporaries twice.
    auto future = detail::startOnWorker(std::move(work));
    auto outcome = co_await future;
    co_return outcome.take();
}

} // namespace corvanta
