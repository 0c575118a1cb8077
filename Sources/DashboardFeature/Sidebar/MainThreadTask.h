#pragma once

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include <QCoroTask>
#endif
#include <functional>

namespace corvanta {

// Starts the task `body` makes on the main thread, tied to no view: it runs on from the event loop
// to its end, also after the menu or popover that started it has gone, and frees itself then.
void startMainThreadTask(std::function<QCoro::Task<>()> body);

} // namespace corvanta
