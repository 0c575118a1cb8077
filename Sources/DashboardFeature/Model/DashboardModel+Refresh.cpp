#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDomain/Repositories/RefreshCadence.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Model/DashboardModel.h"

#include <QMetaObject>
#include <QPointer>

namespace corvanta {

std::shared_ptr<TaskHandle> DashboardModel::makeTask() {
    return std::make_shared<TaskHandle>(++lastTaskID_);
}

TaskIdentity::Suspension DashboardModel::finishing(std::shared_ptr<TaskHandle> task) {
    return identity_.suspend([task](std::function<void()> resume) { task->whenFinished(std::move(resume)); });
}

bool DashboardModel::isInsideReading() const {
    return readingTaskID_ && identity_.current() == readingTaskID_;
}

std::int64_t DashboardModel::pollSleepSeconds() const {
    return RefreshCadence::pollSeconds(AppSettings::pollInterval(*environment_.defaults), isWindowVisible_,
                                       isOnBattery());
}

QCoro::Task<> DashboardModel::sleep(double seconds, std::stop_token stop) {
    if (stop.stop_requested())
        co_return;
    std::unique_ptr<Deadline> deadline;
    std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;
    auto waking = identity_.suspend([&](std::function<void()> resume) {
        deadline = environment_.sleeps(seconds, resume);
        // A stop may be requested on any thread; the sleeper is woken on the main thread.
        QPointer<DashboardModel> self(this);
        onStop = std::make_unique<std::stop_callback<std::function<void()>>>(
            stop, std::function<void()>([self, resume] {
                if (self)
                    QMetaObject::invokeMethod(self.data(), resume, Qt::QueuedConnection);
            }));
    });
    co_await waking;
    // Whichever ended the sleep, the other is let go here.
    onStop.reset();
    deadline.reset();
}

QCoro::Task<> DashboardModel::poll(std::stop_token stop) {
    auto first = refresh(std::nullopt, true);
    co_await first;
    // Freedesktop notifications need no permission: there is nothing to ask before posting.
    auto discovering = discoverModels();
    co_await discovering;
    publishSessionChoices();
    while (!stop.stop_requested()) {
        auto round = refresh(std::nullopt, false);
        co_await round;
        auto sleeping = sleep(static_cast<double>(pollSleepSeconds()), stop);
        co_await sleeping;
    }
}

QCoro::Task<> DashboardModel::refresh(std::optional<std::string> forcing, bool readingPanes) {
    // From here to the task's start nothing suspends, so two requests never both start a reading.
    if (forcing && !pendingForces_.contains(*forcing)) {
        auto forces = pendingForces_;
        forces.insert(*forcing);
        setPendingForces(std::move(forces));
    }
    if (readingPanes)
        setPendingPaneRead(true);
    if (isInsideReading()) {
        // Waiting here would never end: the queued reading waits for this one.
        setFollowUpDue(true);
        co_return;
    }
    if (queuedRefresh_) {
        auto joined = finishing(queuedRefresh_);
        co_await joined;
        co_return;
    }
    if (refreshTask_) {
        auto queued = makeTask();
        setQueuedRefresh(queued);
        auto running = refreshTask_;
        identity_.runAs(queued->id(), [&] { runQueuedReading(running, queued); });
        auto waited = finishing(queued);
        co_await waited;
        co_return;
    }
    auto reading = makeTask();
    setRefreshTask(reading);
    identity_.runAs(reading->id(), [&] { runReading(reading); });
    auto waited = finishing(reading);
    co_await waited;
}

// The reading tasks are not children of their callers: a caller that stops waiting (or whose own
// task is cancelled) neither cancels nor shortens them.
QCoro::Task<> DashboardModel::runReading(std::shared_ptr<TaskHandle> reading) {
    auto readings = performReadings(reading->id());
    co_await readings;
    setRefreshTask(nullptr);
    reading->finish();
}

QCoro::Task<> DashboardModel::runQueuedReading(std::shared_ptr<TaskHandle> running,
                                               std::shared_ptr<TaskHandle> queued) {
    auto before = finishing(running);
    co_await before;
    setRefreshTask(queuedRefresh_);
    setQueuedRefresh(nullptr);
    auto readings = performReadings(queued->id());
    co_await readings;
    setRefreshTask(nullptr);
    queued->finish();
}

QCoro::Task<> DashboardModel::performReadings(std::uint64_t taskID) {
    setReadingTaskID(taskID);
    do {
        setFollowUpDue(false);
        auto pass = performRefresh();
        co_await pass;
        // A queued reading serves the follow-up; followUpDue stays set for it to see.
    } while (followUpDue_ && !queuedRefresh_);
    setReadingTaskID(std::nullopt);
}

QCoro::Task<> DashboardModel::refreshSelected() {
    std::optional<std::string> forcing;
    if (selection_)
        forcing = selection_->worktree.repositoryPath;
    auto refreshing = refresh(forcing, true);
    co_await refreshing;
}

QCoro::Task<> DashboardModel::refreshRepository(std::string path) {
    if (!environment_.isOnline())
        report("Refreshing pull requests needs the network, and there is no route to the network right now.");
    // The listings' fetch dates live in the state document: written off the main thread.
    auto forgetting = offMain([github = github_, store = store_, path] {
        PullRequestStore(github, store).invalidateListings(path);
    });
    co_await forgetting;
    auto refreshing = refresh(path, true);
    co_await refreshing;
}

} // namespace corvanta
