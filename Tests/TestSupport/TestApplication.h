#pragma once

// The one QApplication of a test executable, made on first use (widget tests need the full
// application; CTest runs them on the offscreen platform). It is never destroyed: destroyed among the
// static objects at exit, it would outlive Qt's own and crash on the way out.

#include "CorvantaUI/Kit/BackgroundCall.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace corvanta::testing {

// Service calls a view started run on workers and may outlive the test that started them; at exit
// they would run into static objects already destroyed. The program waits for them after its tests.
class WorkersFinish : public ::testing::Environment {
public:
    void TearDown() override {
        serviceThreadPool().waitForDone(30000);
        QThreadPool::globalInstance()->waitForDone(30000);
    }
};

inline QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "CorvantaTests";
    static char* argv[] = {name, nullptr};
    static auto* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        ::testing::AddGlobalTestEnvironment(new WorkersFinish);
        return new QApplication(argc, argv);
    }();
    return *application;
}

// Runs the event loop until the condition holds, within `boundMilliseconds`. Between checks the thread
// sleeps until an event comes or the next tick: a loop that only polled would keep a core busy that the
// programs under test need on a small machine. The condition is still checked after every batch of
// events, as often as they come.
inline bool runEventsUntil(const std::function<bool()>& condition, qint64 boundMilliseconds) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(10);
    while (!condition()) {
        if (timer.elapsed() > boundMilliseconds)
            return condition();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace corvanta::testing
