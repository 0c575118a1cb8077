#pragma once

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include <QCoroTask>
#endif
#include <functional>

namespace corvanta {

// Starts the task `body` makes on the calling (main) thread without keeping it: it runs on from the
// event loop to its end and frees itself then. Whatever `body` captures lives as long as the task.
void startDetached(std::function<QCoro::Task<>()> body);

} // namespace corvanta
