#pragma once

#include "CorvantaUI/Kit/BackgroundCall.h"

#include <QCoroTask>
#include <exception>
#include <utility>

namespace corvanta {

// How blocking work ended; a task cannot carry an exception_ptr as its value.
struct WorkerFailure {
    std::exception_ptr error; // none when the work succeeded
};

// Runs blocking work on a worker and answers its failure on the main thread.
template <class Work> QCoro::Task<WorkerFailure> failureOf(Work work) {
    auto running = offMainThread(std::move(work));
    try {
        co_await running;
    } catch (...) {
        co_return WorkerFailure{std::current_exception()};
    }
    co_return WorkerFailure{};
}

// Runs blocking work on a worker and answers its value or its failure on the main thread.
template <class Work> QCoro::Task<detail::Outcome<std::invoke_result_t<Work&>>> outcomeOf(Work work) {
    auto future = detail::startOnWorker(std::move(work));
    auto outcome = co_await future;
    co_return outcome;
}

} // namespace corvanta
