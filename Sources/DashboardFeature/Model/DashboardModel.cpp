/*
 * Builds the model and holds the setters through which its fields change. Construction fills the
 * gaps in the environment, makes the overview reading cheap to copy, connects the change counter,
 * starts the watcher and then restores stored data. A setter normally goes through `assign`, which
 * stores the value before it signals, so observers read the new one. Code that edits a map in
 * place, as `refreshStacks` does, has to emit the signal itself, or `sidebarVersion_` would miss
 * the change.
 */
#include "DashboardFeature/Model/DashboardModel.h"

#include "CorvantaData/Platform/NetworkMonitor.h"
#include "CorvantaUI/Foundation/CompletionSound.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ServiceStatus.h"

#include <QGuiApplication>
#include <stdexcept>

namespace corvanta {

namespace {

// Gives each hook left empty its process-wide default, so the rest of the model calls them without
// checking. The overview hook is not filled here, since its default needs the service; the
// constructor does that.
DashboardEnvironment completed(DashboardEnvironment environment) {
    // The settings store has no default. The throw comes from the member initialisers, so no model
    // exists afterwards.
    if (!environment.defaults)
        throw std::invalid_argument("the dashboard model needs a settings store");
    if (!environment.errorLog)
        environment.errorLog = &ErrorLog::shared();
    if (!environment.now)
        environment.now = [] { return Date::now(); };
    if (!environment.sleeps)
        environment.sleeps = bootClockDeadlines();
    if (!environment.isOnline)
        environment.isOnline = [] { return NetworkMonitor::shared().isOnline(); };
    if (!environment.isApplicationActive)
        environment.isApplicationActive = [] {
            // Asked at each call, not once here, so the answer follows the application's state.
            return QGuiApplication::applicationState() == Qt::ApplicationActive;
        };
    if (!environment.playSound)
        environment.playSound = [](const std::string& path) { CompletionSound::shared().play(path); };
    if (!environment.serviceStatus)
        environment.serviceStatus = &ServiceStatus::shared();
    if (!environment.makeWatcher)
        environment.makeWatcher = [](const SessionService& service) {
            return service.makeWorkspaceWatcher();
        };
    return environment;
}

} // namespace

// The initialisers follow the declaration order of the members, so `service_` is ready when the
// body copies it into the default reading. The order of the body matters as well: the counter is
// connected before the cache is restored.
DashboardModel::DashboardModel(SessionService service, MetadataStore store, GitHubClient github,
                               std::shared_ptr<LaunchProgress> launchProgress,
                               DashboardEnvironment environment, QObject* parent)
    : QObject(parent), service_(std::move(service)), store_(std::move(store)), github_(std::move(github)),
      launchProgress_(std::move(launchProgress)), environment_(completed(std::move(environment))) {
    // An injected reading is kept as it is; otherwise the closure carries its own copy of the
    // service and can run on a worker without the model.
    if (!environment_.overview)
        environment_.overview =
            [service = service_](const GitReadScope& scope, const std::vector<RepositoryGroup>& kept,
                                 bool readingPanes) { return service.overview(scope, kept, readingPanes); };
    // Held once and shared: every pass hands the reading to a worker, and copying its closure (a
    // whole service, or a stored answer) would cost the main thread that much each time.
    environment_.overview =
        [reading = std::make_shared<const decltype(environment_.overview)>(std::move(environment_.overview))](
            const GitReadScope& scope, const std::vector<RepositoryGroup>& kept, bool readingPanes) {
            // Copying the outer closure now copies one shared pointer, and the reading behind it
            // is const, so the copies cannot change it.
            return (*reading)(scope, kept, readingPanes);
        };
    // The records already stored are the starting point, so they do not count as changes when the
    // notices are next compared.
    notifiedFeedback = store_.snapshot()->pullRequestAutomation;
    // First connected, so the count has moved before any other observer hears of a change.
    connect(this, &DashboardModel::groupsChanged, this, [this] { ++sidebarVersion_; });
    connect(this, &DashboardModel::derivedStacksChanged, this, [this] { ++sidebarVersion_; });
    watcher_ = environment_.makeWatcher(service_);
    watcher_->start();
    // Runs after the connections above, so restored data counts as a change: from 0, restored
    // groups make the version 1 and at least one restored stack makes it 2. No outside observer
    // can be connected yet, so later ones must read the fields for their first state.
    restoreCachedSidebar();
    restoreDiscoveredModels();
    readModelNames();
}

// Tasks still suspended are never resumed: their waits belong to this object and end with it. The
// watchers' waits run in terminal-server children, which their stop requests end.
DashboardModel::~DashboardModel() {
    // Only asks; it does not wait for the watchers to end.
    for (const auto& [pane, watcher] : agentWatchers_)
        watcher->requestStop();
}

// Compares whole groups, rows included. An equal list sends no signal, so `sidebarVersion_` stays
// put too.
void DashboardModel::setGroups(std::vector<RepositoryGroup> value) {
    assign(groups_, std::move(value), &DashboardModel::groupsChanged);
}
void DashboardModel::setWindowVisible(bool value) {
    assign(isWindowVisible_, value, &DashboardModel::isWindowVisibleChanged);
}
// Also set when cached rows are restored, so true does not mean that a reading has finished.
void DashboardModel::setHasLoaded(bool value) {
    assign(hasLoaded_, value, &DashboardModel::hasLoadedChanged);
}
void DashboardModel::setAwaitedSessions(std::set<std::string> value) {
    assign(awaitedSessions_, std::move(value), &DashboardModel::awaitedSessionsChanged);
}
void DashboardModel::setNewSessionRepository(std::optional<Repository> value) {
    assign(newSessionRepository_, std::move(value), &DashboardModel::newSessionRepositoryChanged);
}
void DashboardModel::setNewSessionBase(std::optional<std::string> value) {
    assign(newSessionBase_, std::move(value), &DashboardModel::newSessionBaseChanged);
}
void DashboardModel::setStatus(std::optional<std::string> value) {
    assign(status_, std::move(value), &DashboardModel::statusChanged);
}
void DashboardModel::setScreenError(std::optional<std::string> value) {
    assign(screenError_, std::move(value), &DashboardModel::screenErrorChanged);
}
void DashboardModel::setLaunchFailures(std::map<std::string, LaunchFailure> value) {
    assign(launchFailures_, std::move(value), &DashboardModel::launchFailuresChanged);
}
// The progress objects compare by pointer: a change inside one of them signals nothing here, while
// a new object under the same path does.
void DashboardModel::setLaunchProgresses(std::map<std::string, std::shared_ptr<LaunchProgress>> value) {
    assign(launchProgresses_, std::move(value), &DashboardModel::launchProgressesChanged);
}
void DashboardModel::setDeletingPaths(std::set<std::string> value) {
    assign(deletingPaths_, std::move(value), &DashboardModel::deletingPathsChanged);
}
void DashboardModel::setPaneLoads(std::map<std::string, PaneLoad> value) {
    assign(paneLoads_, std::move(value), &DashboardModel::paneLoadsChanged);
}
// The number itself is the message: passing the current value announces nothing, so a caller has
// to pass a different one.
void DashboardModel::setPullRequestCacheGeneration(std::int64_t value) {
    assign(pullRequestCacheGeneration_, value, &DashboardModel::pullRequestCacheGenerationChanged);
}
// A second request for the same key needs a new number: going from 1 to 2 signals, assigning 1
// again does not.
void DashboardModel::setReattachRequests(std::map<std::string, std::int64_t> value) {
    assign(reattachRequests_, std::move(value), &DashboardModel::reattachRequestsChanged);
}
void DashboardModel::setIsOnBattery(std::function<bool()> probe) {
    // An empty probe becomes one that answers false, because `isOnBattery()` calls it unchecked
    // and an empty `std::function` would throw.
    isOnBattery_ = probe ? std::move(probe) : [] { return false; };
    emit isOnBatteryChanged();
}
void DashboardModel::setShowsNewSession(bool value) {
    assign(showsNewSession_, value, &DashboardModel::showsNewSessionChanged);
    // The call back passes false, which skips this branch in the other setter, so the two do not
    // recurse endlessly. The first signal goes out before the other pane closes, so an observer
    // may briefly see both shown.
    if (value)
        setShowsRepositoryFinder(false);
}
void DashboardModel::setShowsRepositoryFinder(bool value) {
    assign(showsRepositoryFinder_, value, &DashboardModel::showsRepositoryFinderChanged);
    if (value)
        setShowsNewSession(false);
}
void DashboardModel::setSelection(std::optional<WorktreeItem> value) {
    // Copied before the assignment, since the rules need the row that was selected until now. They
    // run after `selectionChanged` has been sent, and also when the value was equal and no signal
    // went out.
    auto old = selection_;
    assign(selection_, std::move(value), &DashboardModel::selectionChanged);
    selectionRules(old);
}
void DashboardModel::setLaunchRetry(std::optional<LaunchRetry> value) {
    assign(launchRetry_, std::move(value), &DashboardModel::launchRetryChanged);
}
// A key that holds none is not the same as a missing key, so adding one signals even though there
// is no pull request to show.
void DashboardModel::setBranchPullRequests(std::map<std::string, std::optional<PullRequestSummary>> value) {
    assign(branchPullRequests_, std::move(value), &DashboardModel::branchPullRequestsChanged);
}
void DashboardModel::setDerivedStacks(std::map<std::string, BranchStack> value) {
    assign(derivedStacks_, std::move(value), &DashboardModel::derivedStacksChanged);
}
// Leaving a path out of the map makes its row due at the next stack pass.
void DashboardModel::setNextStackDerivation(std::map<std::string, Date> value) {
    assign(nextStackDerivation_, std::move(value), &DashboardModel::nextStackDerivationChanged);
}
void DashboardModel::setQueuedNumbers(std::map<std::string, std::set<std::int64_t>> value) {
    assign(queuedNumbers_, std::move(value), &DashboardModel::queuedNumbersChanged);
}
void DashboardModel::setHasRestoredSelection(bool value) {
    assign(hasRestoredSelection_, value, &DashboardModel::hasRestoredSelectionChanged);
}
void DashboardModel::setGitReadAt(std::map<std::string, Date> value) {
    assign(gitReadAt_, std::move(value), &DashboardModel::gitReadAtChanged);
}
void DashboardModel::setDiscoveredModels(std::map<AgentKind, std::vector<std::string>> value) {
    assign(discoveredModels_, std::move(value), &DashboardModel::discoveredModelsChanged);
}
void DashboardModel::setModelNames(std::map<AgentKind, std::map<std::string, std::string>> value) {
    assign(modelNames_, std::move(value), &DashboardModel::modelNamesChanged);
}
void DashboardModel::setInstalledVersions(std::map<AgentKind, std::string> value) {
    assign(installedVersions_, std::move(value), &DashboardModel::installedVersionsChanged);
}
// Handles compare by pointer, so a task that finishes does not signal by itself; only another
// handle or null does.
void DashboardModel::setRefreshTask(std::shared_ptr<TaskHandle> value) {
    assign(refreshTask_, std::move(value), &DashboardModel::refreshTaskChanged);
}
void DashboardModel::setQueuedRefresh(std::shared_ptr<TaskHandle> value) {
    assign(queuedRefresh_, std::move(value), &DashboardModel::queuedRefreshChanged);
}
void DashboardModel::setPendingForces(std::set<std::string> value) {
    assign(pendingForces_, std::move(value), &DashboardModel::pendingForcesChanged);
}
void DashboardModel::setReadingTaskID(std::optional<std::uint64_t> value) {
    assign(readingTaskID_, value, &DashboardModel::readingTaskIDChanged);
}
void DashboardModel::setFollowUpDue(bool value) {
    assign(followUpDue_, value, &DashboardModel::followUpDueChanged);
}
void DashboardModel::setPendingPaneRead(bool value) {
    assign(pendingPaneRead_, value, &DashboardModel::pendingPaneReadChanged);
}
void DashboardModel::setPanesReadAt(std::optional<Date> value) {
    assign(panesReadAt_, value, &DashboardModel::panesReadAtChanged);
}
void DashboardModel::setPaneLoadsReadAt(Date value) {
    assign(paneLoadsReadAt_, value, &DashboardModel::paneLoadsReadAtChanged);
}
void DashboardModel::setAgentWatchers(std::map<std::string, std::shared_ptr<TaskHandle>> value) {
    assign(agentWatchers_, std::move(value), &DashboardModel::agentWatchersChanged);
}

std::vector<Repository> DashboardModel::repositories() const {
    return service_.repositories();
}

// Placeholder rows are included, and rows that share a path give one entry.
std::set<std::string> DashboardModel::worktreePaths() const {
    std::set<std::string> paths;
    for (const auto& group : groups_)
        for (const auto& item : group.items)
            paths.insert(item.worktree.path);
    return paths;
}

void DashboardModel::report(const std::string& message) {
    // Needs no null check: `completed` put the shared log in place when none was given.
    environment_.errorLog->report(message);
}

void DashboardModel::finishWrites() {
    writes_->drain();
}

} // namespace corvanta
