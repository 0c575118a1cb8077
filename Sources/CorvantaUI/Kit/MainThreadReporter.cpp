/*
 * Hands a worker thread's lines to the main thread while the worker waits.
 */
#include "CorvantaUI/Kit/MainThreadReporter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace corvanta {

LaunchReporter mainThreadReporter(LaunchReporter reporter) {
    return [reporter = std::move(reporter)](const std::string& line) {
        auto* application = QCoreApplication::instance();
        // Without an application there is no event loop to post to, so the calling thread reports.
        if (!application || QThread::currentThread() == application->thread()) {
            reporter(line);
            return;
        }
        // The lambda can borrow by reference because this call returns only after it has run.
        QMetaObject::invokeMethod(
            application, [&] { reporter(line); }, Qt::BlockingQueuedConnection);
    };
}

} // namespace corvanta
