#pragma once

#include "Shell/AppEnvironment.h"
#include "Shell/WindowBadge.h"
#include "System/SystemWatchers.h"

#ifndef Q_MOC_RUN
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Platform/NetworkMonitor.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaUI/Foundation/CompletionSound.h"
#include "CorvantaUI/Foundation/DBusDesktopNotifier.h"
#include "CorvantaUI/Foundation/LinkOpener.h"
#include "CorvantaUI/Foundation/OwnerAvatarStore.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/LaunchProgress.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Schedules/ScheduledPromptsModel.h"
#include "FeedbackFeature/Control/DesktopMotionSetting.h"
#include "PRFeature/Model/PullRequestDraftWriter.h"
#include "ReviewFeature/LocalReviews/LocalReviewStore.h"
#endif

#include <QFuture>
#include <memory>

namespace corvanta {

// The composition root: every long-lived service and model of the application, built once, wired
// together and owned for the life of the process. Services are plain values; the copies the models
// hold share their caches with the ones here. Made on the main thread.
class AppDependencies {
public:
    // Builds everything from the environment; cannot fail. The state document's left-over
    // feedback loops are cleared before any model reads it, the agent hook is installed on a worker
    // (its failure ignored), and the instance is published as `shared()`.
    explicit AppDependencies(const AppEnvironment& environment);
    ~AppDependencies();
    AppDependencies(const AppDependencies&) = delete;
    AppDependencies& operator=(const AppDependencies&) = delete;

    // The instance made last, for code with no window to reach it through; none before the first.
    static AppDependencies* shared();

    const AppEnvironment environment;
    std::shared_ptr<UserDefaults> defaults;
    NetworkMonitor& network;
    GitClient git;
    GitHubClient github;
    MetadataStore store;
    // The one narration of launch steps: the terminal-server client, the session service and the
    // dashboard all report into it.
    std::shared_ptr<LaunchProgress> launchProgress;
    SessionService service;

private:
    // The desktop's notifications and launcher count, on the session bus once it is connected.
    std::shared_ptr<DBusDesktopNotifier> desktop_ = std::make_shared<DBusDesktopNotifier>();

public:
    // The count of rows waiting for the user, for the window title and the desktop.
    std::shared_ptr<WindowBadge> badge;
    std::unique_ptr<DashboardModel> dashboard;
    std::unique_ptr<ObservableDefaults> observableDefaults;
    ErrorLog& errorLog;
    ServiceStatus& serviceStatus;
    LinkOpener linkOpener;
    CompletionSound& completionSound;
    std::unique_ptr<OwnerAvatarStore> avatars;
    // The machine's sleep and wake, the locks against sleep and the clock's changes.
    std::unique_ptr<SystemWatchers> system;
    // The one scheduler of scheduled prompts.
    std::unique_ptr<ScheduledPromptsModel> schedules;
    // Runs the due scheduled prompts, as a new task on the main thread.
    std::function<void()> runDueSchedules;
    // One local-review model per worktree, kept for the process's life; handed to the review screen.
    std::unique_ptr<LocalReviewStore> localReviews;
    // The desktop's wish for less motion, on the session bus; every loop icon follows it.
    std::unique_ptr<DesktopMotionSetting> motion;
    // The one writer of the pull-request tabs' composer drafts; what it holds is written before the
    // application quits.
    std::shared_ptr<PullRequestDraftWriter> pullRequestDrafts;

    // The background installation of the agent hook, for whoever must know it has ended.
    QFuture<void> hookInstallation() const { return hookInstallation_; }

private:
    void connectSessionBus();

    QFuture<void> hookInstallation_;
    QMetaObject::Connection draftsAtQuit_;
};

} // namespace corvanta
