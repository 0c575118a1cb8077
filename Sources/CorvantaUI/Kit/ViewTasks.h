#pragma once

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include "CorvantaUI/Kit/BackgroundCall.h"
#endif

#include <QObject>
#include <QPointer>
#include <stop_token>

namespace corvanta {

// Thrown into a view's coroutine at the `co_await` of `ViewTasks::run` when the view went away while
// the call ran. It is no std::exception on purpose: a `catch (const std::exception&)` that reports a
// failure into the view must not catch it; the coroutine unwinds and writes nothing.
struct ViewGone {};

// The service calls of one view. Made as a child of the view, it goes with it: the stop token of every
// call still running is then requested, and no call resumes its coroutine into the view any more.
//
//     QCoro::Task<> Panel::reload() {
//         auto reading = tasks_->run([service = service_](std::stop_token stop) { ... });
//         auto rows = co_await reading;
//         list_->show(rows); // reached only while the panel lives
//     }
//
// Name the task before awaiting it: g++ 12 may destroy a temporary of a co_await expression twice.
class ViewTasks : public QObject {
    Q_OBJECT

    template <class Work> static decltype(auto) invoke(Work& work, std::stop_token token) {
        if constexpr (std::is_invocable_v<Work&, std::stop_token>)
            return work(std::move(token));
        else
            return work();
    }

public:
    explicit ViewTasks(QObject* view);
    ~ViewTasks() override;

    std::stop_token stopToken() const { return stop_.get_token(); }
    // The calls started and not yet answered on the main thread.
    int running() const { return running_; }

    // Runs `work` (taking the stop token, or nothing) off the main thread. Back on the main thread it
    // answers the result or rethrows the call's exception while the view lives, and throws `ViewGone`
    // once the view has gone, whatever the call did.
    template <class Work> auto run(Work work) -> QCoro::Task<decltype(invoke(work, std::stop_token()))> {
        QPointer<ViewTasks> self(this);
        auto token = stop_.get_token();
        auto call = [work = std::move(work), token]() mutable { return invoke(work, token); };
        ++running_;
        // Named, not a temporary of the co_await expression: g++ 12 may destroy such temporaries twice.
        auto future = detail::startOnWorker(std::move(call));
        auto outcome = co_await future;
        if (!self)
            throw ViewGone{};
        --running_;
        co_return outcome.take();
    }

private:
    std::stop_source stop_;
    int running_ = 0;
};

} // namespace corvanta
