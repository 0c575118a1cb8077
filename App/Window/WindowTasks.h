#pragma once

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include <QCoroTask>
#endif
#include <functional>
#include <memory>
#include <stop_token>

namespace corvanta {

// The tasks that live as long as the main window is shown: they share one stop request, made when the
// window closes, and are counted while they run. A task ends at its own pace once asked (a reading under
// way is finished first); it must not touch the window after its stop was requested. A window shown
// again renews the request for the tasks it starts then.
class WindowTasks {
public:
    WindowTasks() = default;
    WindowTasks(const WindowTasks&) = delete;
    WindowTasks& operator=(const WindowTasks&) = delete;
    ~WindowTasks() { stop(); }

    std::stop_token token() const { return stop_.get_token(); }
    void stop() { stop_.request_stop(); }
    // After a stop: a fresh request for the tasks started from now on (those already asked still end).
    // False when nothing was stopped.
    bool renew() {
        if (!stop_.stop_requested())
            return false;
        stop_ = std::stop_source();
        return true;
    }

    // Starts the task `body` makes, on the calling (main) thread.
    void start(std::function<QCoro::Task<>(std::stop_token)> body);
    // The same, for a caller that waits for the task's end.
    QCoro::Task<> run(std::function<QCoro::Task<>(std::stop_token)> body);

    // The tasks still running; it outlives the window, so a caller can wait for the last to end.
    std::shared_ptr<const int> running() const { return running_; }

private:
    std::stop_source stop_;
    std::shared_ptr<int> running_ = std::make_shared<int>(0);
};

} // namespace corvanta
