/*
 * Collects the steps of a launch and emits changed after each, with begin clearing them and
 * raising the generation before its first report, so that one signal carries the whole change.
 */
#include "CorvantaUI/Status/LaunchProgress.h"

#include "CorvantaUI/Kit/MainThreadReporter.h"

#include <QCoreApplication>
#include <QThread>

namespace corvanta {

std::shared_ptr<LaunchProgress> LaunchProgress::make() {
    std::shared_ptr<LaunchProgress> made(new LaunchProgress(), [](LaunchProgress* progress) {
        auto* application = QCoreApplication::instance();
        // Without an application object there is nothing to post the deletion to, so it happens on
        // the spot.
        if (!application || QThread::currentThread() == progress->thread())
            delete progress;
        else
            QMetaObject::invokeMethod(
                application, [progress] { delete progress; }, Qt::QueuedConnection);
    });
    // Held weakly, since a strong pointer to itself would keep the object alive for good.
    made->self_ = made;
    return made;
}

void LaunchProgress::begin(const std::string& text) {
    steps_.clear();
    ++generation_;
    report(text);
}

void LaunchProgress::report(const std::string& text) {
    steps_.push_back(Step{static_cast<int>(steps_.size()), text, Date::now()});
    emit changed();
}

LaunchReporter LaunchProgress::reporter() {
    auto strong = self_.lock();
    return mainThreadReporter([strong](const std::string& line) { strong->report(line); });
}

} // namespace corvanta
