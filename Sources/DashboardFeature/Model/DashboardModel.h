#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Platform/WorkspaceWatcher.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Kit/SerialQueue.h"
#include "CorvantaDomain/Repositories/BranchStack.h"
#include "CorvantaDomain/Repositories/GitReadScope.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"
#include "CorvantaDomain/Reviews/IssueSummary.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/SecurityAdvisorySummary.h"
#include "CorvantaDomain/Sessions/AgentChoices.h"
#include "CorvantaDomain/Sessions/AgentKind.h"
#include "CorvantaDomain/Sessions/AgentSession.h"
#include "CorvantaDomain/Terminal/PaneLoad.h"
#include "CorvantaUI/Foundation/NotificationPreferences.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/LaunchProgress.h"
#include "DashboardFeature/Launch/LaunchFailure.h"
#include "DashboardFeature/Launch/LaunchRetry.h"
#include "DashboardFeature/Launch/StopOnDestruction.h"
#include "DashboardFeature/Model/DashboardEnvironment.h"
#include "DashboardFeature/Model/TaskHandle.h"
#include "DashboardFeature/Model/TaskIdentity.h"

#include <QCoroTask>
#include <QFutureWatcher>
#endif
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace corvanta {

class ErrorLog;

// The observable model behind the sidebar dashboard and the main window: the repositories and rows
// of the last reading, the selection, the launches and deletions under way, the caches of
// pull-request, stack and model facts, and the bookkeeping of its own refresh loop. One instance per
// process, on the main thread. Setters compare: assigning a field its current value signals nothing.
class DashboardModel : public QObject {
    Q_OBJECT
public:
    // How long one agent watcher waits for its agent to change state.
    static constexpr int agentWaitMilliseconds = 300000;
    // The user default listing the repositories whose rows the sidebar hides, one path a line.
    static constexpr const char* collapsedRepositoriesKey = "collapsedRepositories";
    // The user defaults of the next launch's model and effort.
    static constexpr const char* agentModelKey = "agentModel";
    static constexpr const char* agentEffortKey = "agentEffort";

    // Builds the model and starts its workspace watcher; reads no git, terminal server or GitHub.
    DashboardModel(SessionService service, MetadataStore store, GitHubClient github,
                   std::shared_ptr<LaunchProgress> launchProgress, DashboardEnvironment environment,
                   QObject* parent = nullptr);
    ~DashboardModel() override;

    // --- Constants -------------------------------------------------------------------------------
    const SessionService& service() const { return service_; }
    const GitHubClient& github() const { return github_; }
    const MetadataStore& store() const { return store_; }
    const std::shared_ptr<LaunchProgress>& launchProgress() const { return launchProgress_; }
    WorkspaceWatcher& watcher() const { return *watcher_; }

    // --- Observable fields -------------------------------------------------------------------------
    const std::vector<RepositoryGroup>& groups() const { return groups_; }
    void setGroups(std::vector<RepositoryGroup> value);
    bool isWindowVisible() const { return isWindowVisible_; }
    void setWindowVisible(bool value);
    bool hasLoaded() const { return hasLoaded_; }
    void setHasLoaded(bool value);
    const std::set<std::string>& awaitedSessions() const { return awaitedSessions_; }
    void setAwaitedSessions(std::set<std::string> value);
    const std::optional<Repository>& newSessionRepository() const { return newSessionRepository_; }
    void setNewSessionRepository(std::optional<Repository> value);
    const std::optional<std::string>& newSessionBase() const { return newSessionBase_; }
    void setNewSessionBase(std::optional<std::string> value);
    const std::optional<std::string>& status() const { return status_; }
    void setStatus(std::optional<std::string> value);
    const std::optional<std::string>& screenError() const { return screenError_; }
    void setScreenError(std::optional<std::string> value);
    const std::map<std::string, LaunchFailure>& launchFailures() const { return launchFailures_; }
    void setLaunchFailures(std::map<std::string, LaunchFailure> value);
    const std::map<std::string, std::shared_ptr<LaunchProgress>>& launchProgresses() const {
        return launchProgresses_;
    }
    void setLaunchProgresses(std::map<std::string, std::shared_ptr<LaunchProgress>> value);
    const std::set<std::string>& deletingPaths() const { return deletingPaths_; }
    void setDeletingPaths(std::set<std::string> value);
    const std::map<std::string, PaneLoad>& paneLoads() const { return paneLoads_; }
    void setPaneLoads(std::map<std::string, PaneLoad> value);
    std::int64_t pullRequestCacheGeneration() const { return pullRequestCacheGeneration_; }
    void setPullRequestCacheGeneration(std::int64_t value);
    const std::map<std::string, std::int64_t>& reattachRequests() const { return reattachRequests_; }
    void setReattachRequests(std::map<std::string, std::int64_t> value);
    // The battery probe; every assignment signals, since probes cannot be compared.
    bool isOnBattery() const { return isOnBattery_(); }
    void setIsOnBattery(std::function<bool()> probe);
    bool showsNewSession() const { return showsNewSession_; }
    // Showing the new-session pane closes the repository finder, and the other way round.
    void setShowsNewSession(bool value);
    bool showsRepositoryFinder() const { return showsRepositoryFinder_; }
    void setShowsRepositoryFinder(bool value);
    const std::optional<WorktreeItem>& selection() const { return selection_; }
    // Stores the row, then runs the selection rules: a newly selected row is remembered (unless it
    // is a launch placeholder), marked seen, loses its unread mark and has its repository re-read by
    // the next reading. Re-pointing to a fresh copy of the selected row does none of that.
    void setSelection(std::optional<WorktreeItem> value);
    const std::optional<LaunchRetry>& launchRetry() const { return launchRetry_; }
    void setLaunchRetry(std::optional<LaunchRetry> value);
    const std::map<std::string, std::optional<PullRequestSummary>>& branchPullRequests() const {
        return branchPullRequests_;
    }
    void setBranchPullRequests(std::map<std::string, std::optional<PullRequestSummary>> value);
    const std::map<std::string, BranchStack>& derivedStacks() const { return derivedStacks_; }
    void setDerivedStacks(std::map<std::string, BranchStack> value);
    const std::map<std::string, Date>& nextStackDerivation() const { return nextStackDerivation_; }
    void setNextStackDerivation(std::map<std::string, Date> value);
    const std::map<std::string, std::set<std::int64_t>>& queuedNumbers() const { return queuedNumbers_; }
    void setQueuedNumbers(std::map<std::string, std::set<std::int64_t>> value);
    bool hasRestoredSelection() const { return hasRestoredSelection_; }
    void setHasRestoredSelection(bool value);
    const std::map<std::string, Date>& gitReadAt() const { return gitReadAt_; }
    void setGitReadAt(std::map<std::string, Date> value);
    const std::map<AgentKind, std::vector<std::string>>& discoveredModels() const {
        return discoveredModels_;
    }
    void setDiscoveredModels(std::map<AgentKind, std::vector<std::string>> value);
    const std::map<AgentKind, std::map<std::string, std::string>>& modelNames() const { return modelNames_; }
    void setModelNames(std::map<AgentKind, std::map<std::string, std::string>> value);
    const std::map<AgentKind, std::string>& installedVersions() const { return installedVersions_; }
    void setInstalledVersions(std::map<AgentKind, std::string> value);
    const std::shared_ptr<TaskHandle>& refreshTask() const { return refreshTask_; }
    const std::shared_ptr<TaskHandle>& queuedRefresh() const { return queuedRefresh_; }
    const std::set<std::string>& pendingForces() const { return pendingForces_; }
    void setPendingForces(std::set<std::string> value);
    const std::optional<std::uint64_t>& readingTaskID() const { return readingTaskID_; }
    bool followUpDue() const { return followUpDue_; }
    bool pendingPaneRead() const { return pendingPaneRead_; }
    const std::optional<Date>& panesReadAt() const { return panesReadAt_; }
    Date paneLoadsReadAt() const { return paneLoadsReadAt_; }
    const std::map<std::string, std::shared_ptr<TaskHandle>>& agentWatchers() const { return agentWatchers_; }
    void setAgentWatchers(std::map<std::string, std::shared_ptr<TaskHandle>> value);

    // The automation records as last notified; not observable.
    std::map<std::string, PullRequestAutomation> notifiedFeedback;

    // --- Queries and reports ---------------------------------------------------------------------
    // The repositories under the repositories folder at this moment; nothing cached.
    std::vector<Repository> repositories() const;
    // The worktree paths of every row shown.
    std::set<std::string> worktreePaths() const;
    void report(const std::string& message);

    // Waits until the state-record and shared-file writes the model has handed off so far are done.
    void finishWrites();

    // --- Selection and new-session choices ---------------------------------------------------------
    // The user picked a row: both covering panes close and the row is revealed.
    void select(const WorktreeItem& item);
    // Reveals the first row of the repository's group, when it has one; the covering panes stay.
    void selectMainCheckout(const std::optional<Repository>& repository);
    void openNewSession(const std::optional<Repository>& repository, std::optional<std::string> base);
    // Expands the row's repository in the sidebar and selects the row.
    void reveal(const WorktreeItem& item);
    // A row restored from the sidebar cache whose session the first reading has not listed yet.
    bool isAwaitingSession(const WorktreeItem& item) const;
    // What the new-session form offers for the agent: discovered models over the tool's own list.
    AgentChoices launchChoices(AgentKind agent) const;
    // The repository's open issues; when GitHub gives none, the ones stored by an earlier call.
    QCoro::Task<std::vector<IssueSummary>> openIssues(Repository repository);
    // Empty when the listing fails.
    QCoro::Task<std::vector<PullRequestSummary>> openPullRequests(Repository repository);
    // A listing of the new-session form's pickers and why it could not be had; the reason also goes
    // to the service status, which says a refusal at once.
    template <class T> struct SourceListing {
        std::vector<T> items;
        std::optional<std::string> failure;
    };
    QCoro::Task<SourceListing<IssueSummary>> listOpenIssues(Repository repository);
    QCoro::Task<SourceListing<PullRequestSummary>> listOpenPullRequests(Repository repository);
    QCoro::Task<std::vector<SecurityAdvisorySummary>> securityAdvisories(Repository repository);

    // --- Row actions ----------------------------------------------------------------------------
    // Each asks the session service once off the main thread, logs the outcome and, on success,
    // refreshes with a pane read. None throws.
    QCoro::Task<> fetch(WorktreeItem item);
    QCoro::Task<> fetchAndReset(WorktreeItem item);
    // Deletes the row's worktree; a launch placeholder is only forgotten.
    QCoro::Task<> deleteItem(WorktreeItem item);
    QCoro::Task<> markUnread(WorktreeItem item);

    // --- Clean-up and deletion ---------------------------------------------------------------------
    // Removes the row's worktree when its branch is merged; a refusal tells the caller why not. A
    // failed clean-up answers `unmerged`, so that the forced deletion is offered.
    QCoro::Task<std::optional<CleanupRefusal>> cleanUp(WorktreeItem item);
    QCoro::Task<> deleteRepository(Repository repository);

    // --- Where a repository is fetched from and pushed to --------------------------------------------
    // Whether the repository has a recorded origin; read from the host's own files.
    bool hasRecordedOrigin(const Repository& repository) const;
    // Whether Corvanta keeps no record that lets it fetch, push or ask GitHub for the row: a worktree
    // it did not create, or a main checkout or host directory whose origin is configured but not
    // recorded. Read from the host's own files and the origins last read.
    bool isUnrecorded(const WorktreeItem& item) const;
    // Whether the main checkout or host directory at `path` has an origin to record, as last read: each
    // reading pass reads the listed ones whose settings file changed, and `recordsChanged` follows an
    // answer that differs. No until read: one without a remote offers nothing to record.
    bool hasConfiguredOrigin(const std::string& path) const;
    // Whether the origin of `path` was read and there is none.
    bool lacksOrigin(const std::string& path) const;
    // The repository the user may attach the row to: the listed repository its group is, for a
    // worktree Corvanta did not create. None for every other row.
    std::optional<Repository> attachableTo(const WorktreeItem& item) const;
    // Records the row's worktree as one of `repository`, as the user agreed; then reads it afresh.
    QCoro::Task<> attachWorktree(WorktreeItem item, Repository repository);
    // The origin's address as the repository's configuration gives it now; none (and the reason
    // reported) when it has none.
    QCoro::Task<std::optional<std::string>> configuredOrigin(Repository repository);
    // Records `url`, as the user accepted it, as the repository's origin; then reads it afresh.
    QCoro::Task<> recordOrigin(Repository repository, std::string url);
    // "origin/" and the default branch of the group holding the row, when it has one.
    std::optional<std::string> baseRef(const WorktreeItem& item) const;
    // The main checkout is on a branch other than its repository's default branch.
    bool isOffDefaultBranch(const WorktreeItem& item) const;

    // --- Host directories, branches and stack exclusions ---------------------------------------------
    QCoro::Task<std::vector<std::string>> baseBranches(Repository repository);
    QCoro::Task<std::vector<std::string>> availableBranches(WorktreeItem item);
    // A failed checkout is logged and leaves the rows as they were.
    QCoro::Task<> switchBranch(std::string branch, WorktreeItem item);
    QCoro::Task<> addHostDirectory(std::string directory, Repository repository);
    QCoro::Task<> checkoutAndPullDefault(WorktreeItem item);
    QCoro::Task<> fetchHostDirectory(WorktreeItem item);
    QCoro::Task<> forgetHostDirectory(WorktreeItem item);
    QCoro::Task<> stackBranch(std::string named, WorktreeItem item);
    QCoro::Task<BranchStack> inferredStack(WorktreeItem item);
    std::vector<std::string> excludedStackBranches(const WorktreeItem& item) const;
    void setStackExclusion(const std::string& branch, bool excluded, const WorktreeItem& item) const;

    // --- Stack standing and branch stack refresh -----------------------------------------------------
    // Rows whose stacks one reading pass derives at most; the others wait for a later pass.
    static constexpr std::size_t stacksPerPass = 8;
    // Where the row's branch stands: its open pull requests weighed against the stack git shows;
    // position 1 of 1 without a base when it is in no stack. Reads the cached listings, fetches nothing.
    StackStanding stackStanding(const WorktreeItem& item) const;
    // The open pull requests from the row's own down to the lowest; 1 without one of its own.
    std::int64_t stackDepth(const WorktreeItem& item) const;
    // The row's place in its derived git stack; none when that stack is not stacked or lacks the branch.
    std::optional<StackStanding> derivedStanding(const WorktreeItem& item) const;

    // --- Repositories for the finder ---------------------------------------------------------------
    // The stored answers show at once; a fresh answer replaces them only when it is not empty. A
    // listing that failed gives the stored names with the failure's reason.
    std::vector<std::string> cachedOrganisations() const;
    QCoro::Task<OwnerListing> organisations();
    std::vector<std::string> cachedRepositories(const std::string& owner) const;
    QCoro::Task<OwnerListing> repositories(std::string owner);
    // Reveals a listed repository's main checkout, else clones it first.
    QCoro::Task<> openRepository(std::string fullName);
    struct OpenSources {
        std::vector<IssueSummary> issues;
        std::vector<PullRequestSummary> pullRequests;
    };
    OpenSources cachedOpenSources(const Repository& repository) const;

    // --- Session choices for the sandbox side ----------------------------------------------------
    // Publishes the repositories and each agent's models and efforts into the shared session-defaults
    // file, and the host-directory rows into the host-directories file.
    void publishSessionChoices();
    // Publishes how the named session was started; nothing for a name this system did not make.
    void rememberLaunch(const std::string& sessionName);

    // --- Notifications ---------------------------------------------------------------------------
    // The line about the row's running feedback loop, or none.
    std::optional<std::string> feedbackStatus(const WorktreeItem& item) const;
    // The rows that count in the waiting-work badge, under the user's badge switches; the excluded
    // row (the selected one while the application is active) counts only when it is blocked.
    static int badgeCount(const std::vector<RepositoryGroup>& groups,
                          const std::optional<std::string>& excluded, const UserDefaults& switches);
    // Agent notifications for the rows that changed between two readings, then the badge.
    void notifyChanges(const std::vector<RepositoryGroup>& from, const std::vector<RepositoryGroup>& to);
    // Autofix notices for stored automation records whose notice changed since last seen.
    void notifyFeedbackChanges();

    // --- Pull-request status of the rows -------------------------------------------------------------
    // Refresh intervals of a row's pull request, in seconds, by the row's situation.
    static constexpr double inFlightPullRequestSeconds = 30;
    static constexpr double collapsedPullRequestSeconds = 1800;
    static constexpr double selectedPullRequestSeconds = 60;
    static constexpr double selectedRepositoryPullRequestSeconds = 120;
    static constexpr double otherPullRequestSeconds = 300;
    // How long a closed or merged pull request is still shown on its row.
    static constexpr double closedPullRequestWindow = 2'592'000;
    // The pull request to show on the row, from memory only: the branch map, else the persisted
    // branch cache, preferring the stored full summary, with its unresolved conversations and queue
    // membership stamped on. Never asks GitHub.
    std::optional<PullRequestSummary> pullRequest(const WorktreeItem& item) const;
    // The first open pull request of the list; else the highest-numbered one closed less than 30 days
    // before `now` (the first of equal numbers); else none.
    static std::optional<PullRequestSummary> displayed(const std::vector<PullRequestSummary>& summaries,
                                                       Date now);
    // The previous summary was open and the fresh listing has the same number merged.
    static bool observedMerge(const std::optional<PullRequestSummary>& previous,
                              const std::vector<PullRequestSummary>& fresh);
    // The interval the refresher passes for the row, given the collapsed repository paths.
    double interval(const WorktreeItem& item, const std::set<std::string>& collapsed) const;
    // Queued, a merge requested within the hour, or checks pending for less than an hour.
    bool isInFlight(const PullRequestSummary& summary, const std::string& repositoryPath) const;
    // Brings `queuedNumbers` up to date: every repository of the sidebar on GitHub in one store call,
    // every 30 s while something is queued or a merge was just requested, else every 300 s. Never fails.
    QCoro::Task<> refreshMergeQueues();
    // Whether a merge was requested within the hour for the branch of any row.
    bool mergeRequestedLately() const;

    // --- Model discovery -------------------------------------------------------------------------
    // Asks every agent tool, concurrently, for its version and (when its stamp changed) its models;
    // applies each answer as it arrives and stores the new lists in one write after the last.
    QCoro::Task<> discoverModels();

    // --- Refresh loop ----------------------------------------------------------------------------
    // The main loop: a first reading with panes, then a reading and a sleep per round until `stop`
    // is requested. A reading under way when it is requested is finished first.
    QCoro::Task<> poll(std::stop_token stop);
    // Asks for a reading that re-reads `forcing` from git and, when asked, the terminal server's panes.
    // Returns once the reading that took these wishes has finished, or at once when called from
    // inside the running reading, which then does one more pass. Never fails.
    QCoro::Task<> refresh(std::optional<std::string> forcing, bool readingPanes);
    QCoro::Task<> refreshSelected();
    QCoro::Task<> refreshRepository(std::string path);
    // Seconds the main loop sleeps after a reading, from the setting, the window and the battery.
    std::int64_t pollSleepSeconds() const;
    // The identity of the model's task that runs now; none outside its tasks.
    TaskIdentity::ID executingTask() const { return identity_.current(); }

    // --- Reading pass pieces -----------------------------------------------------------------------
    // The repositories this pass reads again from git; stamps their read dates, consumes the
    // watcher's changes after the first reading and makes the stacks of changed repositories due.
    GitReadScope gitReadScope(const std::set<std::string>& forcing);
    // The groups of a reading with the rows and repositories it lost but that must stay, put back
    // at their old places. Reads nothing but its arguments and whether paths exist on disk.
    static std::vector<RepositoryGroup> retainingLostRows(const std::vector<RepositoryGroup>& old,
                                                          std::vector<RepositoryGroup> fresh,
                                                          const std::set<std::string>& failed);

    // --- Launches ----------------------------------------------------------------------------------
    // Every session the interface starts goes through `run`: a placeholder row for a new worktree,
    // the launch's own narration under its row path, then a bounded wait and re-reading until the
    // session is listed. None of these throws: a failure stays on the row and goes to the error log.
    static constexpr std::string_view placeholderMarker = Worktree::placeholderMarker;
    // The first four words of the prompt, lower-cased and joined by "_"; "new_session" without any.
    static std::string placeholderName(std::string_view prompt);

    // Starts a session on a new branch named from the prompt; the failure, when it did not start.
    QCoro::Task<std::optional<LaunchFailure>> createSession(Repository repository, std::string prompt,
                                                            AgentKind agent, AgentLaunchOptions options,
                                                            std::optional<std::string> baseBranch);
    QCoro::Task<> createSessionFromIssue(std::int64_t number, Repository repository, std::string context,
                                         AgentKind agent, AgentLaunchOptions options,
                                         std::optional<std::string> baseBranch);
    QCoro::Task<> createSessionFromPullRequest(std::int64_t number, Repository repository,
                                               std::string context, AgentKind agent,
                                               AgentLaunchOptions options);
    QCoro::Task<> createSessionFromAdvisory(std::string ghsaID, Repository repository, std::string context,
                                            AgentKind agent, AgentLaunchOptions options,
                                            std::optional<std::string> baseBranch);
    QCoro::Task<> launchAgent(Worktree worktree, std::string prompt, AgentKind agent,
                              AgentLaunchOptions options);
    QCoro::Task<> launchAgentFromIssue(std::int64_t number, Worktree worktree, std::string context,
                                       AgentKind agent, AgentLaunchOptions options);
    QCoro::Task<> launchAgentFromAdvisory(std::string ghsaID, Worktree worktree, std::string context,
                                          AgentKind agent, AgentLaunchOptions options);

    // Starts a session with `operation`, which runs on a service worker with a copy of the service that
    // narrates into this launch's progress and answers the new session's name. The launch belongs to a
    // new placeholder row when `repository` and `placeholder` are given, else to the row at `at`.
    using LaunchOperation = std::function<std::string(const SessionService&)>;
    QCoro::Task<std::optional<LaunchFailure>> run(LaunchDraft draft, std::optional<Repository> repository,
                                                  std::optional<std::string> placeholder,
                                                  std::optional<std::string> at, LaunchOperation operation);
    // Reads again, with panes, until `listed` holds for the rows of every group or 20 readings have
    // passed, half a second apart; a stop request ends the pauses. Narrates on `narrating`, else on
    // the shared progress. Each reading reads git again for `forcing`, when given.
    QCoro::Task<> refreshUntil(std::shared_ptr<LaunchProgress> narrating,
                               std::function<bool(const std::vector<WorktreeItem>&)> listed,
                               std::stop_token stop = {}, std::optional<std::string> forcing = std::nullopt);
    // The rows at the path lose their session at once, before the next reading.
    void forgetSession(const std::string& path);

    // The failure to show on the row: none while it has a session.
    std::optional<LaunchFailure> launchFailure(const WorktreeItem& item) const;
    // The row's own narration while it launches, else the shared one.
    std::shared_ptr<LaunchProgress> launchProgress(const WorktreeItem& item) const;
    // Forgets the row's failure, and a placeholder row with it.
    void dismissLaunchFailure(const Worktree& worktree);
    // Hands the row's failure to the form it was started from, as `launchRetry`, and for a placeholder
    // opens the new-session pane on its repository.
    void retryLaunch(const Worktree& worktree);
    // Drops a placeholder row and its failure; nothing on disk.
    void forgetPlaceholder(const Worktree& worktree);
    // The groups without the rows at the path; every group stays, also when it ends up empty.
    static std::vector<RepositoryGroup> forgetting(const std::string& path,
                                                   const std::vector<RepositoryGroup>& groups);

signals:
    void groupsChanged();
    void isWindowVisibleChanged();
    void hasLoadedChanged();
    void awaitedSessionsChanged();
    void newSessionRepositoryChanged();
    void newSessionBaseChanged();
    void statusChanged();
    void screenErrorChanged();
    void launchFailuresChanged();
    void launchProgressesChanged();
    void deletingPathsChanged();
    void paneLoadsChanged();
    void pullRequestCacheGenerationChanged();
    void reattachRequestsChanged();
    void isOnBatteryChanged();
    void showsNewSessionChanged();
    void showsRepositoryFinderChanged();
    void selectionChanged();
    void launchRetryChanged();
    void branchPullRequestsChanged();
    void derivedStacksChanged();
    void nextStackDerivationChanged();
    void queuedNumbersChanged();
    void hasRestoredSelectionChanged();
    void gitReadAtChanged();
    void discoveredModelsChanged();
    void modelNamesChanged();
    void installedVersionsChanged();
    void refreshTaskChanged();
    void queuedRefreshChanged();
    // The host's record of a repository's origin or of a worktree changed: rows that say what is
    // unrecorded read it again.
    void recordsChanged();
    void pendingForcesChanged();
    void readingTaskIDChanged();
    void followUpDueChanged();
    void pendingPaneReadChanged();
    void panesReadAtChanged();
    void paneLoadsReadAtChanged();
    void agentWatchersChanged();

private:
    template <class T, class Signal> void assign(T& field, T value, Signal signal) {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*signal)();
    }

    void setRefreshTask(std::shared_ptr<TaskHandle> value);
    void setQueuedRefresh(std::shared_ptr<TaskHandle> value);
    void setReadingTaskID(std::optional<std::uint64_t> value);
    void setFollowUpDue(bool value);
    void setPendingPaneRead(bool value);
    void setPanesReadAt(std::optional<Date> value);
    void setPaneLoadsReadAt(Date value);

    Date now() const { return environment_.now(); }
    std::shared_ptr<TaskHandle> makeTask();
    // Waits for the task's end, resuming as the task that waited.
    TaskIdentity::Suspension finishing(std::shared_ptr<TaskHandle> task);
    // Runs `work` on a service worker and resumes as the task that called, with its result.
    template <class Work> QCoro::Task<std::invoke_result_t<Work&>> offMain(Work work) {
        auto future = detail::startOnWorker(std::move(work));
        auto arrival = identity_.suspend([this, future](std::function<void()> resume) {
            // A child of the model: gone with it, and then the waiting code is never resumed.
            auto* watcher = new QFutureWatcher<detail::Outcome<std::invoke_result_t<Work&>>>(this);
            connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, resume] {
                watcher->deleteLater();
                resume();
            });
            watcher->setFuture(future);
        });
        co_await arrival;
        // Taken, not copied: a reading's answer holds every row of the sidebar.
        auto outcome = future.takeResult();
        co_return outcome.take();
    }
    // Sleeps on the environment's clock; a stop request ends the sleep early.
    QCoro::Task<> sleep(double seconds, std::stop_token stop);

    // Launch pieces.
    WorktreeItem insertPlaceholder(const Repository& repository, const std::string& branch);
    void removePlaceholder(const WorktreeItem& placeholder);
    LaunchFailure fail(const std::string& message, const LaunchDraft& draft,
                       const std::optional<std::string>& rowPath, const std::optional<WorktreeItem>& pending);
    std::optional<Repository> repository(const Worktree& worktree) const;
    std::vector<WorktreeItem> allRows() const;
    void forgetProgress(const std::string& rowPath, const std::shared_ptr<LaunchProgress>& progress);

    // The bodies of the reading tasks.
    QCoro::Task<> runReading(std::shared_ptr<TaskHandle> reading);
    QCoro::Task<> runQueuedReading(std::shared_ptr<TaskHandle> running, std::shared_ptr<TaskHandle> queued);
    QCoro::Task<> performReadings(std::uint64_t taskID);
    bool isInsideReading() const;

    // One reading pass and its steps.
    QCoro::Task<> performRefresh();
    QCoro::Task<> readPaneLoads();
    void fixSelection(const std::vector<RepositoryGroup>& merged);

    // Selection rules, given the selection before the assignment.
    void selectionRules(const std::optional<WorktreeItem>& old);

    // Reads whether the listed main checkouts and host directories have an origin configured.
    QCoro::Task<> readConfiguredOrigins();

    // Sidebar cache and the model data kept from earlier runs.
    void restoreCachedSidebar();
    void restoreDiscoveredModels();
    void readModelNames();
    void cacheSidebar(const std::vector<RepositoryGroup>& groups);

    // Agent watchers: one per running session with a pane.
    void watchAgentStates(const std::vector<RepositoryGroup>& groups);
    QCoro::Task<> runWatcher(std::shared_ptr<TaskHandle> task, AgentSession session);
    QCoro::Task<> follow(AgentSession session, std::stop_token stop);

    void updateDockBadge(const std::vector<RepositoryGroup>& groups);
    void post(NotificationPreferences::Event event, const std::string& title, const std::string& body);

    // The open pull requests of the repository: the branch map's, then every cached listing's, once each.
    std::vector<PullRequestSummary> openPullRequestsIn(const std::string& repositoryPath) const;
    // Pull-request status pieces.
    PullRequestStore pullRequestStore() const;
    PullRequestSummary stamped(PullRequestSummary summary, const std::string& repositoryPath,
                               const AppMetadata& record) const;
    void hydratePullRequestCache();
    // Writes the row's result to the persisted branch cache and announces a change of what is shown.
    QCoro::Task<> persist(std::optional<PullRequestSummary> kept, std::optional<PullRequestSummary> previous,
                          Worktree worktree);
    QCoro::Task<> cleanUpIfMerged(WorktreeItem item, std::optional<PullRequestSummary> previous,
                                  std::vector<PullRequestSummary> fresh);

    // Steps that later concerns of the model supply; each does nothing until then.
    QCoro::Task<> refreshStacks(const std::vector<RepositoryGroup>& groups);
    QCoro::Task<> refreshStalePullRequests(const std::set<std::string>& forced);
    QCoro::Task<bool> refreshPullRequestAutomation(const std::vector<RepositoryGroup>& groups);

    SessionService service_;
    MetadataStore store_;
    GitHubClient github_;
    std::shared_ptr<LaunchProgress> launchProgress_;
    // Asked to stop when the model goes: ends the waits of launches still under way.
    StopOnDestruction launchStop_;
    DashboardEnvironment environment_;
    TaskIdentity identity_;
    std::uint64_t lastTaskID_ = 0;

    std::vector<RepositoryGroup> groups_;
    // Whether each main checkout and host directory has an origin configured, with the modification
    // time of the settings file it was read from.
    struct ConfiguredOrigin {
        std::optional<Date> stamp;
        bool isConfigured = false;
    };
    std::map<std::string, ConfiguredOrigin> configuredOrigins_;
    bool isWindowVisible_ = true;
    bool hasLoaded_ = false;
    std::set<std::string> awaitedSessions_;
    std::optional<Repository> newSessionRepository_;
    std::optional<std::string> newSessionBase_;
    std::optional<std::string> status_;
    std::optional<std::string> screenError_;
    std::map<std::string, LaunchFailure> launchFailures_;
    std::map<std::string, std::shared_ptr<LaunchProgress>> launchProgresses_;
    std::set<std::string> deletingPaths_;
    std::map<std::string, PaneLoad> paneLoads_;
    std::int64_t pullRequestCacheGeneration_ = 0;
    std::map<std::string, std::int64_t> reattachRequests_;
    std::function<bool()> isOnBattery_ = [] { return false; };
    bool showsNewSession_ = false;
    bool showsRepositoryFinder_ = false;
    std::optional<WorktreeItem> selection_;
    std::optional<LaunchRetry> launchRetry_;
    std::map<std::string, std::optional<PullRequestSummary>> branchPullRequests_;
    std::map<std::string, BranchStack> derivedStacks_;
    std::map<std::string, Date> nextStackDerivation_;
    std::map<std::string, std::set<std::int64_t>> queuedNumbers_;
    bool hasRestoredSelection_ = false;
    std::map<std::string, Date> gitReadAt_;
    std::unique_ptr<WorkspaceWatcher> watcher_;
    std::map<AgentKind, std::vector<std::string>> discoveredModels_;
    std::map<AgentKind, std::map<std::string, std::string>> modelNames_;
    std::map<AgentKind, std::string> installedVersions_;
    std::shared_ptr<TaskHandle> refreshTask_;
    std::shared_ptr<TaskHandle> queuedRefresh_;
    std::set<std::string> pendingForces_;
    std::optional<std::uint64_t> readingTaskID_;
    bool followUpDue_ = false;
    bool pendingPaneRead_ = true;
    std::optional<Date> panesReadAt_;
    Date paneLoadsReadAt_ = Date::distantPast();
    std::map<std::string, std::shared_ptr<TaskHandle>> agentWatchers_;
    // Counts the changes of what the sidebar cache holds, the rows and their stacks; the count the
    // last pass cached, none after a cache of other rows.
    std::uint64_t sidebarVersion_ = 0;
    std::optional<std::uint64_t> cachedSidebarVersion_;

    // Writes of the state record and the shared files, in the order they were handed off, so that
    // an older sidebar snapshot never lands after a newer one and the main thread never waits on disk.
    // Last member: it is destroyed first and finishes its writes while everything else still exists.
    std::unique_ptr<SerialQueue> writes_ = std::make_unique<SerialQueue>("dashboard writes");
};

} // namespace corvanta
