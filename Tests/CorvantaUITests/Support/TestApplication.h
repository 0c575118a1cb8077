#pragma once

#include "TestSupport/TestApplication.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvanta::testing {

// The one application object of the test program (offscreen in every test run).
inline QApplication& application() {
    return testApplication();
}

// Runs the event loop until `condition` holds; false when it did not within the bound.
inline bool processEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    application();
    return runEventsUntil(condition, bound.count());
}

namespace detail {
template <class T>
QCoro::Task<> finish(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error, bool& done) {
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
inline QCoro::Task<> finish(QCoro::Task<> task, std::exception_ptr& error, bool& done) {
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
} // namespace detail

// Runs a coroutine to its end on the event loop and answers its result; rethrows its exception.
template <class T> T await(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::finish(std::move(task), value, error, done);
    if (!processEventsUntil([&] { return done; }))
        throw std::runtime_error("the coroutine did not finish");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void await(QCoro::Task<> task) {
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::finish(std::move(task), error, done);
    if (!processEventsUntil([&] { return done; }))
        throw std::runtime_error("the coroutine did not finish");
    if (error)
        std::rethrow_exception(error);
}

} // namespace corvanta::testing
