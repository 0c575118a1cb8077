/*
 * Checks calls that run on a worker thread while a coroutine on the main thread awaits their
 * result or error. The first two tests await a free-standing call. The others tie the call to a
 * panel through its tasks and hold it at a gate, so the test decides whether the panel is deleted
 * before the call answers.
 */
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Kit/ViewTasks.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QWidget>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace corvanta;
using corvanta::testing::application;
using corvanta::testing::await;
using corvanta::testing::processEventsUntil;

TEST(OffMainThread, RunsTheCallOnAWorkerAndResumesOnTheMainThread) {
    auto& app = application();
    QThread* callThread = nullptr;
    auto task = [&]() -> QCoro::Task<std::pair<int, bool>> {
        auto reading = offMainThread([&] {
            callThread = QThread::currentThread();
            return 42;
        });
        int value = co_await reading;
        co_return std::pair{value, QThread::currentThread() == app.thread()};
    };
    auto [value, resumedOnMain] = await(task());
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(resumedOnMain);
    // callThread is written by the worker and read here only after the await has finished, so the
    // two accesses cannot overlap.
    EXPECT_NE(callThread, app.thread());
}

TEST(OffMainThread, RethrowsTheCallsErrorOnTheMainThread) {
    auto& app = application();
    auto task = [&]() -> QCoro::Task<std::string> {
        try {
            auto fetching = offMainThread([] { throw std::runtime_error("`git fetch` failed (128)"); });
            co_await fetching;
        } catch (const std::runtime_error& error) {
            co_return std::string(error.what()) +
                (QThread::currentThread() == app.thread() ? " on main" : "");
        }
        co_return "no error";
    };
    EXPECT_EQ(await(task()), "`git fetch` failed (128) on main");
}

namespace {

// A view that loads one value into itself through its tasks.
class Panel : public QWidget {
public:
    explicit Panel(std::shared_future<void> release) : release_(std::move(release)) {
        tasks_ = new ViewTasks(this);
    }

    QCoro::Task<> load(std::atomic<bool>& sawStop, bool& wroteIntoView, bool& caughtFailure, bool& ended) {
        // Its destructor marks the end of the coroutine however that comes: by running through, by
        // an exception or by the frame being destroyed while suspended.
        struct End {
            bool& ended;
            ~End() { ended = true; }
        } end{ended};
        try {
            // The future is copied into the call because the worker may still be waiting on it
            // when the panel, and release_ with it, is gone.
            auto reading = tasks_->run([release = release_, &sawStop](std::stop_token stop) {
                release.wait();
                sawStop = stop.stop_requested();
                if (stop.stop_requested())
                    throw std::runtime_error("cancelled");
                return 7;
            });
            auto value = co_await reading;
            shown = value;
            wroteIntoView = true;
        } catch (const std::exception&) {
            caughtFailure = true; // a real view would report into itself here
        }
    }

    int shown = 0;
    const ViewTasks& tasks() const { return *tasks_; }

private:
    std::shared_future<void> release_;
    ViewTasks* tasks_;
};

} // namespace

TEST(ViewTasks, ACallWhoseViewWentResumesNothingInIt) {
    application();
    std::promise<void> gate;
    std::atomic<bool> sawStop = false;
    bool wrote = false, caught = false, ended = false;
    auto* panel = new Panel(gate.get_future().share());
    auto task = panel->load(sawStop, wrote, caught, ended);
    // The worker is still held at the gate, so the panel goes first; the call then finds its stop
    // requested and throws.
    delete panel;
    gate.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return ended; }));
    EXPECT_TRUE(sawStop);
    // Neither flag is set: the coroutine ended at its co_await, without going on to the write or
    // into the catch block.
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(caught);
}

TEST(ViewTasks, ACallWhoseViewLivesDeliversItsResult) {
    application();
    std::promise<void> gate;
    std::atomic<bool> sawStop = false;
    bool wrote = false, caught = false, ended = false;
    Panel panel(gate.get_future().share());
    auto task = panel.load(sawStop, wrote, caught, ended);
    // Counted as running from its start until its answer is back in the view.
    EXPECT_EQ(panel.tasks().running(), 1);
    gate.set_value();
    // By the time running() is back from 1 to 0, the 7 has been written into the panel.
    ASSERT_TRUE(processEventsUntil([&] { return panel.tasks().running() == 0; }));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(wrote);
    EXPECT_EQ(panel.shown, 7);
    EXPECT_FALSE(sawStop);
}
