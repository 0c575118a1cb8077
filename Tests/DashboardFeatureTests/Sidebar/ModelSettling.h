#pragma once
// Menus and popovers start model operations that nobody awaits. A test waits for them to end before
// its fixture goes: a worker still running git or gh would outlive the temporary folders and race the
// restoring of the environment.

#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "DashboardFeature/Model/DashboardModel.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace corvanta::testing {

inline void settle(const DashboardModel& model) {
    auto idle = [&] {
        return serviceThreadPool().activeThreadCount() == 0 &&
               QThreadPool::globalInstance()->activeThreadCount() == 0 && !model.refreshTask() &&
               !model.queuedRefresh();
    };
    // Idle across a turn of the event loop: a resumed operation may start the next step.
    for (int calm = 0; calm < 3;) {
        processEventsUntil(idle);
        QCoreApplication::processEvents();
        calm = idle() ? calm + 1 : 0;
    }
}

} // namespace corvanta::testing
