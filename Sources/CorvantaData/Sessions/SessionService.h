#pragma once

#include "CorvantaData/Agents/AgentRunner.h"
#include "CorvantaData/Agents/CodexTranscriptIndex.h"
#include "CorvantaData/Agents/EventSpool.h"
#include "CorvantaData/Agents/ForkRemotes.h"
#include "CorvantaData/Agents/FoundationModelClient.h"
#include "CorvantaData/Agents/TranscriptReader.h"
#include "CorvantaData/Autofix/AutofixCoordinator.h"
#include "CorvantaData/Feedback/AutofixFiles.h"
#include "CorvantaData/Feedback/AutofixPush.h"
#include "CorvantaData/Feedback/AutofixWaitReasons.h"
#include "CorvantaData/Feedback/AutomationReads.h"
#include "CorvantaData/Feedback/FeedbackActions.h"
#include "CorvantaData/Feedback/FeedbackStart.h"
#include "CorvantaData/Feedback/FeedbackState.h"
#include "CorvantaData/Feedback/LocalFeedback.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/HostFactsCache.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/LocalReviews/LocalReviewOperations.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/Platform/WorkspaceWatcher.h"
#include "CorvantaData/Processes/ProcessRunner.h"
#include "CorvantaData/Sessions/Conversations/ConversationBackups.h"
#include "CorvantaData/Sessions/Conversations/PastSessions.h"
#include "CorvantaData/Sessions/Conversations/ReferencedSessions.h"
#include "CorvantaData/Sessions/Conversations/SessionResuming.h"
#include "CorvantaData/Sessions/Launch/AgentVersionProbe.h"
#include "CorvantaData/Sessions/Launch/ModelDiscovery.h"
#include "CorvantaData/Sessions/Launch/Quarantine.h"
#include "CorvantaData/Sessions/Launch/SandvaultLauncher.h"
#include "CorvantaData/Sessions/Launch/ScheduledLaunch.h"
#include "CorvantaData/Sessions/Launch/SessionDefaults.h"
#include "CorvantaData/Sessions/Launch/SessionLaunch.h"
#include "CorvantaData/Sessions/Launch/SessionPipeline.h"
#include "CorvantaData/Sessions/Launch/SessionReadiness.h"
#include "CorvantaData/Sessions/Overview/DirectoryChanges.h"
#include "CorvantaData/Sessions/Overview/OverviewReading.h"
#include "CorvantaData/Sessions/Overview/ProcessUsage.h"
#include "CorvantaData/Sessions/Overview/ReadPool.h"
#include "CorvantaData/Sessions/Overview/RepositoryActivity.h"
#include "CorvantaData/Sessions/Overview/RepositoryGroups.h"
#include "CorvantaData/Sessions/Overview/WorktreeItems.h"
#include "CorvantaData/Sessions/Overview/WorktreeSlot.h"
#include "CorvantaData/Sessions/Panes/EditorSettings.h"
#include "CorvantaData/Sessions/Panes/ExternalEdits.h"
#include "CorvantaData/Sessions/Panes/FileListing.h"
#include "CorvantaData/Sessions/Panes/PaneLoads.h"
#include "CorvantaData/Sessions/Panes/ReferencedItems.h"
#include "CorvantaData/Sessions/Panes/ReviewBase.h"
#include "CorvantaData/Sessions/SessionState.h"
#include "CorvantaData/Sessions/Worktrees/BranchChoices.h"
#include "CorvantaData/Sessions/Worktrees/HostDirectories.h"
#include "CorvantaData/Sessions/Worktrees/RepositoryCloning.h"
#include "CorvantaData/Sessions/Worktrees/SandboxRemoval.h"
#include "CorvantaData/Sessions/Worktrees/WorktreeCreation.h"
#include "CorvantaData/Sessions/Worktrees/WorktreeRemoval.h"
#include "CorvantaData/Stacks/BranchOperations.h"
#include "CorvantaData/Stacks/OverwriteTips.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaData/Terminal/LastPanes.h"
#include "CorvantaData/Terminal/QuoltClient.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/GitReadScope.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Sessions/AgentKind.h"
#include "CorvantaDomain/Sessions/AgentLaunchOptions.h"
#include "CorvantaDomain/Sessions/LaunchReporter.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// The one way the interface creates, launches, observes and closes agent sessions and reads the
// sidebar's picture of repositories, worktrees and live sessions. A plain value holding its
// collaborators; copies share the caches and serialising objects, which are reference objects made
// once by the first value. Each concern lives in its own value, built here from the fields on demand.
struct SessionService {
    // The user-defaults key holding the path of the sidebar's selected row.
    static constexpr const char* selectedWorktreeKey = "selectedWorktreePath";
    // Folders of a home that a repository deletion never removes.
    static const std::vector<std::string>& guardedFolders() { return SandboxRemoval::guardedFolders(); }
    static constexpr double fetchInterval = 60;

    SessionService(WorkspacePaths paths, GitClient git, QuoltClient quolt, GitHubClient github,
                   TranscriptReader transcripts, EventSpool spool, MetadataStore store,
                   std::vector<std::shared_ptr<const AgentRunner>> runners,
                   std::shared_ptr<ProcessRunner> processes, std::optional<SandvaultLauncher> launcher,
                   FoundationModelClient summariser, LaunchReporter progress,
                   std::shared_ptr<const UserDefaults> defaults);

    // Reads the selected row's path at the moment of the call; the user-defaults key by default.
    std::function<std::optional<std::string>()> selectedWorktreePath;
    std::shared_ptr<CodexTranscriptIndex> codexIndex;
    FoundationModelClient summariser;
    WorkspacePaths paths;
    GitClient git;
    QuoltClient quolt;
    GitHubClient github;
    TranscriptReader transcripts;
    EventSpool spool;
    MetadataStore store;
    std::vector<std::shared_ptr<const AgentRunner>> runners;
    std::shared_ptr<ProcessRunner> processes;
    SandvaultLauncher launcher;
    LaunchReporter progress;
    // Takes user-visible error messages of background work (a conversation too large to back up);
    // the interface passes one that posts to its error log.
    std::function<void(const std::string& message)> reportError = ConversationBackup::defaultReporter();
    Date startedAt;
    std::shared_ptr<OverwriteTips> overwriteTips;
    std::shared_ptr<HostFactsCache> hostFacts;
    std::shared_ptr<PaneLoads> paneLoadCache;
    std::shared_ptr<ForkRemotes> forkRemotes;
    std::shared_ptr<LastPanes> lastPanes;
    std::shared_ptr<FileListings> fileListings;
    // The edit-folder watches shared by the pending-edit streams.
    std::shared_ptr<DirectoryChanges> sources;

    // What this platform adds: the settings the folders are read from, the quarantine clearing (a
    // no-op on Linux), the host folders searched for agent tools, the pool of sidebar reads, the
    // once-per-process flag of the terminal server's worktree configuration, the system's appearance
    // (the interface reads it from its palette) and the folder holding the companion editor tool.
    std::shared_ptr<const UserDefaults> defaults;
    std::shared_ptr<const Quarantine> quarantine;
    std::vector<std::string> hostToolFolders;
    std::shared_ptr<ReadPool> readPool;
    std::shared_ptr<OverviewReading::Configured> quoltConfigured;
    TerminalSchemes::AppearanceReader systemAppearance = [] { return TerminalAppearance::light; };
    std::string resourceDirectory = ".";
    // What of the sandbox is missing, asked before a launch makes anything: the composition root
    // sets `SandboxSetup::problem` over the system's probe unless the application runs inside the
    // sandbox; unset (the tests' sudo stand-in) checks nothing.
    std::function<std::optional<std::string>()> sandboxProblem{};

    // --- The facade's own operations -------------------------------------------------------------

    // A copy narrating to `reporter`, its terminal-server client too; the caches stay shared.
    SessionService reporting(LaunchReporter reporter) const;
    // The agent whose word ends the session name after "--"; none for other names.
    static std::optional<AgentKind> agentKind(std::string_view sessionName);
    // The configured runner of the agent; a Claude Code runner when none is configured.
    std::shared_ptr<const AgentRunner> runner(AgentKind agent) const;
    std::vector<Repository> repositories() const;
    std::string repositoriesDirectory() const;
    std::string worktreesDirectory() const;
    // A watcher over the repositories folder and the worktrees folder, not yet started.
    std::unique_ptr<WorkspaceWatcher> makeWorkspaceWatcher() const;
    // Writes the launch prompt file (exact bytes, mode 0640: the sandbox user reads it through the group,
    // replaced whole) and returns its path. Throws std::system_error when the folder or the file cannot be
    // written.
    std::string writePrompt(const std::string& prompt, const std::string& sessionName) const;
    // Records the resume identifier of the session's newest transcript; never fails.
    void rememberResumeID(const std::string& sessionName, const std::string& worktreePath) const;
    // Refuses, with CommandError "launch in <path>", every folder not inside the shared workspace.
    void requireSandboxWorkspace(const std::string& path) const;

    // --- Launching -------------------------------------------------------------------------------

    std::string createSession(const Repository& repository, const std::string& prompt, AgentKind agent,
                              const AgentLaunchOptions& options,
                              const std::optional<std::string>& baseBranch) const {
        return sessionLaunch().createSession(repository, prompt, agent, options, baseBranch);
    }
    std::string launchAgent(const Worktree& worktree, const std::string& prompt, AgentKind agent,
                            const AgentLaunchOptions& options) const {
        return sessionLaunch().launchAgent(worktree, prompt, agent, options);
    }
    std::string start(const std::string& prompt, AgentKind agent, const AgentLaunchOptions& options,
                      const WorktreeSlot& slot, const std::optional<std::string>& probed) const {
        return sessionLaunch().start(prompt, agent, options, slot, probed);
    }
    std::string availableBranchForPrompt(const Repository& repository, const std::string& prompt) const {
        return sessionLaunch().availableBranchForPrompt(repository, prompt);
    }
    std::string availableBranch(const Repository& repository, const std::string& stem) const {
        return sessionLaunch().availableBranch(repository, stem);
    }
    std::string createWorktreePath(const Repository& repository, const std::string& branch,
                                   const std::optional<std::string>& base) const {
        return worktreeCreation().createWorktreePath(repository, branch, base);
    }
    std::string createDetachedWorktreePath(const Repository& repository, const std::string& name) const {
        return worktreeCreation().createDetachedWorktreePath(repository, name);
    }
    void fetchIfStale(const std::string& repositoryPath, const std::optional<std::string>& workingDirectory,
                      double maxAge) const {
        worktreeCreation().fetchIfStale(repositoryPath, workingDirectory, maxAge);
    }
    void rememberFetch(const std::string& repositoryPath) const {
        worktreeCreation().rememberFetch(repositoryPath);
    }
    std::optional<std::string> probeVersion(AgentKind agent, std::stop_token stop = {}) const {
        return versionProbe().probeVersion(*runner(agent), stop);
    }
    void killSession(const std::string& sessionName) const { sessionReadiness().killSession(sessionName); }
    void awaitReady(const std::string& sessionName) const { sessionReadiness().awaitReady(sessionName); }
    bool isRunning(const std::string& sessionName) const { return sessionReadiness().isRunning(sessionName); }
    void clearQuarantine(AgentKind agent) const { sessionLaunch().clearQuarantine(agent); }

    // --- Sessions from GitHub items and schedules --------------------------------------------------

    std::string createSessionFromIssue(std::int64_t number, const Repository& repository,
                                       const std::string& context, AgentKind agent,
                                       const AgentLaunchOptions& options,
                                       const std::optional<std::string>& baseBranch) const {
        return referencedSessions().createSessionFromIssue(number, repository, context, agent, options,
                                                           baseBranch);
    }
    std::string createSessionFromPullRequest(std::int64_t number, const Repository& repository,
                                             const std::string& context, AgentKind agent,
                                             const AgentLaunchOptions& options) const {
        return referencedSessions().createSessionFromPullRequest(number, repository, context, agent, options);
    }
    std::string createSessionFromAdvisory(const std::string& ghsaID, const Repository& repository,
                                          const std::string& context, AgentKind agent,
                                          const AgentLaunchOptions& options,
                                          const std::optional<std::string>& baseBranch) const {
        return referencedSessions().createSessionFromAdvisory(ghsaID, repository, context, agent, options,
                                                              baseBranch);
    }
    std::string launchAgentFromIssue(std::int64_t number, const Worktree& worktree,
                                     const std::string& context, AgentKind agent,
                                     const AgentLaunchOptions& options) const {
        return referencedSessions().launchAgentFromIssue(number, worktree, context, agent, options);
    }
    std::string launchAgentFromAdvisory(const std::string& ghsaID, const Worktree& worktree,
                                        const std::string& context, AgentKind agent,
                                        const AgentLaunchOptions& options) const {
        return referencedSessions().launchAgentFromAdvisory(ghsaID, worktree, context, agent, options);
    }
    // Scheduled runs narrate to nobody.
    std::string launchScheduledPrompt(const ScheduledPrompt& prompt, Date due) const {
        return reporting(silentLaunchReporter).scheduledLaunch().launchScheduledPrompt(prompt, due);
    }
    std::vector<IssueSummary> openIssues(const Repository& repository) const {
        return referencedItems().openIssues(repository);
    }
    std::vector<IssueSummary> listOpenIssues(const Repository& repository) const {
        return referencedItems().listOpenIssues(repository);
    }
    std::vector<PullRequestSummary> openPullRequests(const Repository& repository) const {
        return referencedItems().openPullRequests(repository);
    }
    std::vector<SecurityAdvisorySummary> securityAdvisories(const Repository& repository) const {
        return referencedItems().securityAdvisories(repository);
    }
    ReferencedItems::LaunchChoices launchChoices(AgentKind agent) const {
        return referencedItems().launchChoices(agent);
    }

    // --- Files, branches, repositories and models ---------------------------------------------------

    std::vector<std::string> listFiles(const std::string& worktreePath) const {
        return fileListing().listFiles(worktreePath);
    }
    std::vector<SearchHit> search(const std::string& worktreePath, const std::string& query) const {
        return fileListing().search(worktreePath, query);
    }
    LineNumberSet changedLineNumbers(const std::string& worktreePath, const std::string& file) const {
        return git.changedLineNumbers(worktreePath, file);
    }
    std::optional<GitClient::DefaultBranchMove> fetch(const Repository& repository) const {
        return branchChoices().fetch(repository);
    }
    BranchChoices::Reset fetchAndReset(const Repository& repository) const {
        return branchChoices().fetchAndReset(repository);
    }
    void checkoutAndPullDefault(const std::string& worktreePath, const Repository& repository) const {
        branchChoices().checkoutAndPullDefault(worktreePath, repository);
    }
    std::vector<std::string> availableBranches(const Worktree& worktree) const {
        return branchChoices().availableBranches(worktree);
    }
    std::vector<std::string> baseBranches(const Repository& repository) const {
        return branchChoices().baseBranches(repository);
    }
    void switchBranch(const std::string& branch, const Worktree& worktree) const {
        branchChoices().switchBranch(branch, worktree);
    }
    OwnerListing organisations() const { return repositoryCloning().organisations(); }
    OwnerListing repositories(const std::string& owner) const {
        return repositoryCloning().repositories(owner);
    }
    Repository cloneRepository(const std::string& fullName) const {
        return repositoryCloning().cloneRepository(fullName);
    }
    bool reportsModels(AgentKind agent) const { return modelDiscovery().reportsModels(agent); }
    std::optional<std::string> modelListingStamp(AgentKind agent) const {
        return modelDiscovery().modelListingStamp(agent);
    }
    std::optional<std::vector<std::string>> discoverModels(AgentKind agent) const {
        return modelDiscovery().discoverModels(agent);
    }
    void forgetDiscoveredModels(AgentKind agent) const { modelDiscovery().forgetDiscoveredModels(agent); }
    std::map<std::string, std::string> modelNames(AgentKind agent) const {
        return modelDiscovery().modelNames(agent);
    }
    ModelDiscovery::LaunchDefaults launchDefaults(AgentKind agent,
                                                  const std::vector<std::string>& models) const {
        return modelDiscovery().launchDefaults(agent, models);
    }

    // --- The sidebar's overview and the worktree rows ---------------------------------------------

    OverviewReading::Overview overview(const GitReadScope& scope, const std::vector<RepositoryGroup>& kept,
                                       bool readingPanes) const {
        return overviewReading().overview(scope, kept, readingPanes);
    }
    // The server's panes, or its recent answer while it does not answer (kept in `lastPanes`).
    std::vector<SessionPane> panesOrLastAnswer() const { return overviewReading().panesOrLastAnswer(); }
    RepositoryGroup group(const Repository& repository, const SidebarReading& reading) const {
        return repositoryGroups().group(repository, reading);
    }
    static bool hasActiveWork(const RepositoryGroup& group) { return corvanta::hasActiveWork(group); }
    static std::int64_t repositoryActivity(const RepositoryGroup& group) {
        return corvanta::repositoryActivity(group);
    }
    std::optional<ForkRemote> forkRemote(const std::string& worktreePath, const std::string& branch) const {
        return branchOperations().forkRemote(worktreePath, branch);
    }
    StackReading stackReading(const Worktree& worktree) const {
        return branchOperations().stacks().stackReading(worktree);
    }
    BranchStack stack(const StackReading& reading) const {
        return branchOperations().stacks().stack(reading);
    }
    std::optional<std::string> reviewBase(const Worktree& worktree) const {
        return reviewBases().reviewBase(worktree);
    }
    std::optional<std::string> stackReviewBase(const Worktree& worktree) const {
        return reviewBases().stackReviewBase(worktree);
    }

    // --- Host directories -------------------------------------------------------------------------

    void addHostDirectory(const std::string& path, const Repository& repository) const {
        hostDirectories().addHostDirectory(path, repository);
    }
    void forgetHostDirectory(const std::string& path, const std::string& repositoryPath) const {
        hostDirectories().forgetHostDirectory(path, repositoryPath);
    }
    void publishHostDirectories(const std::vector<std::string>& folders) const {
        hostDirectories().publishHostDirectories(folders);
    }

    // --- Resuming, conversations and backups -----------------------------------------------------

    void resumeWorktree(const Worktree& worktree) const { sessionResuming().resumeWorktree(worktree); }
    std::string resumePast(const TranscriptSession& session, const Worktree& worktree) const {
        return sessionResuming().resumePast(session, worktree);
    }
    std::string resumeInNewWorktree(const TranscriptSession& session, const Repository& repository) const {
        return sessionResuming().resumeInNewWorktree(session, repository);
    }
    void backUpConversation(const Worktree& worktree) const {
        conversationBackups().backUpConversation(worktree);
    }
    void backUpRunningConversations(const std::vector<RepositoryGroup>& groups) const {
        conversationBackups().backUpRunningConversations(groups);
    }
    std::vector<TranscriptSession> pastSessions(const Worktree& worktree,
                                                const std::optional<AgentSession>& liveSession) const {
        return pastSessionReads().pastSessions(worktree, liveSession);
    }
    std::vector<PastSessions::RepositorySession> repositorySessions(const Repository& repository) const {
        return pastSessionReads().repositorySessions(repository);
    }
    std::vector<TranscriptEntry> transcriptEntries(const TranscriptSession& session) const {
        return pastSessionReads().transcriptEntries(session);
    }
    void deleteConversation(const TranscriptSession& session) const {
        pastSessionReads().deleteConversation(session);
    }

    // --- External edits, session defaults, editor settings and appearance -------------------------

    // The variables of a new shell tab: the companion editor tool's, and, where the shared
    // workspace's git runs as the sandbox account, a PATH that starts with the shell tabs' git
    // (GitSandbox/ShellGit.h).
    std::map<std::string, std::string> shellEnvironment() const;
    std::unique_ptr<PendingEditStream>
    pendingEdits(std::optional<std::chrono::milliseconds> sweepInterval = std::nullopt) const {
        return externalEdits().pendingEdits(sweepInterval);
    }
    void claimEdit(const ExternalEdit& edit) const { externalEdits().claimEdit(edit); }
    void discardEdit(const ExternalEdit& edit) const { externalEdits().discardEdit(edit); }
    void finishEdit(const ExternalEdit& edit, bool saved) const { externalEdits().finishEdit(edit, saved); }
    void publishSessionChoices(const std::vector<SessionDefaults::Choice>& choices) const {
        corvanta::publishSessionChoices(paths, choices);
    }
    static EditorConfigSettings editorConfigSettings(const std::string& worktreePath,
                                                     const std::string& filePath) {
        return corvanta::editorConfigSettings(worktreePath, filePath);
    }
    void rememberTerminalScheme(const std::string& worktreePath) const {
        terminalSchemes().rememberTerminalScheme(worktreePath);
    }
    std::optional<TerminalAppearance> launchAppearance(const std::string& worktreePath) const {
        return terminalSchemes().launchAppearance(worktreePath);
    }

    // --- Removal ------------------------------------------------------------------------------------

    void deleteWorktree(const WorktreeItem& item) const { worktreeRemoval().deleteWorktree(item); }
    std::optional<CleanupRefusal> cleanUpMergedWorktree(const WorktreeItem& item,
                                                        const std::string& baseRef) const {
        return worktreeRemoval().cleanUpMergedWorktree(item, baseRef);
    }
    void deleteRepository(const Repository& repository) const {
        worktreeRemoval().deleteRepository(repository);
    }

    // --- Autofix push ---------------------------------------------------------------------------

    // Pushes the agent's autofix commit to the pull request's head after every check; returns the
    // pushed hash (re-signed when signed commits are required).
    std::string pushAutofix(const AutofixDriver::Target& target, const PullRequestSummary& summary,
                            const std::string& commit) const {
        return autofixPush().push(target, summary, commit);
    }
    AutofixPush autofixPush() const;

    // --- Session state ----------------------------------------------------------------------------

    void markSeen(const std::string& worktreePath) const { sessionState().markSeen(worktreePath); }
    void acknowledgeActivity(const std::string& worktreePath) const {
        sessionState().acknowledgeActivity(worktreePath);
    }
    void markUnread(const std::string& worktreePath) const { sessionState().markUnread(worktreePath); }
    void closeSession(const std::string& sessionName, const Worktree& worktree) const {
        sessionState().closeSession(sessionName, worktree);
    }
    bool wasIntentionallyClosed(const std::string& worktreePath) const {
        return sessionState().wasIntentionallyClosed(worktreePath);
    }
    void clearIntentionalClose(const std::string& worktreePath) const {
        sessionState().clearIntentionalClose(worktreePath);
    }
    bool hasRecordedSession(const std::string& worktreePath) const {
        return sessionState().hasRecordedSession(worktreePath);
    }
    bool hasLiveSession(const std::string& worktreePath) const {
        return sessionState().hasLiveSession(worktreePath);
    }
    std::optional<std::string> readOutput(const std::string& sessionName) const {
        return sessionState().readOutput(sessionName);
    }
    // A stop request ends the wait (and its terminal-server child) and answers false.
    bool waitForAgentChange(const AgentSession& session, int timeoutMilliseconds,
                            std::stop_token stop = {}) const {
        return sessionState().waitForAgentChange(session, timeoutMilliseconds, std::move(stop));
    }
    void typeText(const std::string& text, const std::string& sessionName) const {
        sessionState().typeText(text, sessionName);
    }
    void waitForAgentReady(const std::string& sessionName) const {
        sessionState().waitForAgentReady(sessionName);
    }
    std::vector<std::string> attachCommand(const std::string& paneID) const {
        return sessionState().attachCommand(paneID);
    }
    std::string stageDroppedFile(const std::string& path) const {
        return sessionState().stageDroppedFile(path);
    }
    void commitOutstanding(const std::string& worktreePath, const std::vector<std::string>& files,
                           const std::string& message,
                           const std::optional<GitClient::ReviewedFiles>& reviewed = std::nullopt) const {
        sessionState().commitOutstanding(worktreePath, files, message, reviewed);
    }
    void amendOutstanding(const std::string& worktreePath, const std::vector<std::string>& files,
                          const std::optional<GitClient::ReviewedFiles>& reviewed = std::nullopt) const {
        sessionState().amendOutstanding(worktreePath, files, reviewed);
    }

    // --- Local reviews ----------------------------------------------------------------------------

    LocalReviewOperations localReviews() const;
    AgentKind localReviewer(const std::string& worktreePath, const UserDefaults& settings) const {
        return localReviews().localReviewer(worktreePath, settings);
    }
    LocalReviewSource localReviewSource(const std::string& worktreePath) const {
        return localReviews().localReviewSource(worktreePath);
    }
    std::string localReviewRevision(const std::string& worktreePath) const {
        return localReviews().localReviewRevision(worktreePath);
    }
    LocalReview runLocalReview(const std::vector<DiffFile>& files, const std::string& worktreePath,
                               AgentKind reviewer, const std::string& instructions,
                               const std::string& commitContext, const std::string& uncommittedSnapshot,
                               std::stop_token stop = {}) const {
        return localReviews().runLocalReview(files, worktreePath, reviewer, instructions, commitContext,
                                             uncommittedSnapshot, std::move(stop));
    }
    std::optional<LocalReview> localReview(const std::string& worktreePath) const {
        return localReviews().localReview(worktreePath);
    }
    void saveLocalReview(const LocalReview& review, const std::string& worktreePath) const {
        localReviews().saveLocalReview(review, worktreePath);
    }
    bool restoreLocalReviewIdentity(const std::string& worktreePath, const std::string& repositoryPath,
                                    const PullRequestSummary& summary) const {
        return localReviews().restoreLocalReviewIdentity(worktreePath, repositoryPath, summary);
    }
    std::optional<PullRequestSummary> localAutofixSummary(const PullRequestAutomation& automation) const {
        return localReviews().localAutofixSummary(automation);
    }

    // --- Process usage ----------------------------------------------------------------------------

    std::vector<SessionOverview> sessionOverviews() const { return processUsage().sessionOverviews(); }
    std::map<int, std::pair<double, std::int64_t>> usage(const std::vector<int>& ofProcesses) const {
        return processUsage().usage(ofProcesses);
    }
    std::map<std::string, PaneLoad> paneLoads() const { return processUsage().paneLoads(); }
    bool sessionExists(const std::string& name) const { return processUsage().sessionExists(name); }

    // --- Autofix loop: automation reads, prompt and result files, wait reasons ---------------------

    std::optional<PullRequestSummary> automationSummary(const PullRequestAutomation& record,
                                                        bool fresh) const {
        return automationReads().summary(record, fresh);
    }
    std::vector<ReviewThread> automationThreads(const PullRequestAutomation& record, bool fresh) const {
        return automationReads().threads(record, fresh);
    }
    std::set<std::string> automationWriters(const PullRequestAutomation& record,
                                            const std::vector<ReviewThread>& threads, bool fresh) const {
        return automationReads().writers(record, threads, fresh);
    }
    std::vector<ReviewComment> automationReviewComments(const PullRequestAutomation& record,
                                                        bool fresh) const {
        return automationReads().reviewComments(record, fresh);
    }
    static std::optional<AutofixDriver::Target> automationTarget(const PullRequestAutomation& record,
                                                                 const PullRequestSummary& summary,
                                                                 const std::vector<RepositoryGroup>& groups) {
        return AutomationReads::target(record, summary, groups);
    }
    void deliverAutofix(const AutofixAttempt& attempt, const std::string& text) const {
        autofixFiles().deliverAutofix(attempt, text);
    }
    std::optional<AutofixResult> readAutofixResult(const AutofixAttempt& attempt) const {
        return autofixFiles().readAutofixResult(attempt);
    }
    std::optional<std::string> automationWaitReason(const AutofixDriver::Target& target,
                                                    const std::string& head) const {
        return autofixWaitReasons().automationWaitReason(target, head);
    }
    // --- The autofix loop's one coordinator, shared by every copy of the service -------------------
    std::shared_ptr<AutofixCoordinator> autofixCoordinator = std::make_shared<AutofixCoordinator>();
    // Starts one pass of the loop over `driver` as the collector's "autofix" task unless that task
    // still runs, and answers at once, without waiting for the pass, whether the stored automation
    // records changed since the previous call. Never fails.
    bool refreshPullRequestAutomation(const AutofixDriver& driver) const;
    // The same over the driver built from `groups`, the dashboard's entry.
    bool refreshPullRequestAutomation(const std::vector<RepositoryGroup>& groups) const;
    // The loop's operations over this service; a target is searched only among `groups`, so a driver
    // built without groups never finds one. Starts nothing.
    AutofixDriver automationDriver(const std::vector<RepositoryGroup>& groups) const;
    // The stored local review of the record's worktree while its reviewer and revision are current.
    // Throws the revision's failure.
    std::optional<LocalReview> currentLocalReview(const PullRequestAutomation& record) const;
    // The feedback control's one-shot actions over this service.
    FeedbackActions feedbackActions() const;
    static constexpr const char* resolveThreadMutation =
        "mutation($id: ID!) { resolveReviewThread(input: { threadId: $id }) { thread { id } } }";
    // The open pull request of the worktree's current branch, from the branch's listing (asked of
    // GitHub when it is 60 s old, 300 s on battery); none on a detached or unreadable head. Throws
    // GitHub's failure.
    std::optional<PullRequestSummary> feedbackSummary(const std::string& repositoryPath,
                                                      const std::string& worktreePath) const;

    // --- Feedback state: the record the views read and change -------------------------------------
    std::shared_ptr<FeedbackCollector> feedbackCollector = std::make_shared<FeedbackCollector>();
    PullRequestAutomation feedbackState(const std::string& repositoryPath,
                                        const std::optional<std::string>& worktreePath,
                                        const std::optional<PullRequestSummary>& summary) const {
        return feedbackRecords().feedbackState(repositoryPath, worktreePath, summary);
    }
    PullRequestAutomation currentFeedback(const PullRequestAutomation& record) const {
        return feedbackRecords().currentFeedback(record);
    }
    void updateFeedback(const PullRequestAutomation& record, const FeedbackState::Change& change) const {
        feedbackRecords().updateFeedback(record, change);
    }
    void recoverFeedback(const PullRequestAutomation& record) const {
        feedbackRecords().recoverFeedback(record);
    }
    FeedbackState feedbackRecords() const;

    // --- Feedback loop start and local feedback collection ----------------------------------------
    void startFeedbackLoop(const PullRequestAutomation& record) const {
        feedbackStart().startFeedbackLoop(record);
    }
    std::optional<LocalFeedbackCollection> collectLocalFeedback(const PullRequestAutomation& record,
                                                                const Worktree& worktree, bool wait) const {
        return localFeedback().collectLocalFeedback(record, worktree, wait);
    }
    FeedbackStart feedbackStart() const;
    LocalFeedback localFeedback() const;

    AutomationReads automationReads() const;
    AutofixFiles autofixFiles() const;
    AutofixWaitReasons autofixWaitReasons() const;

    // --- The concerns, built from the fields ------------------------------------------------------

    WorktreeCreation worktreeCreation() const;
    AgentVersionProbe versionProbe() const;
    SessionReadiness sessionReadiness() const;
    SessionLaunch sessionLaunch() const;
    WorktreeItems worktreeItems() const;
    HostDirectories hostDirectories() const;
    RepositoryGroups repositoryGroups() const;
    OverviewReading overviewReading() const;
    SessionState sessionState() const;
    ProcessUsage processUsage() const;
    BranchOperations branchOperations() const;
    ReviewBase reviewBases() const;
    PastSessions pastSessionReads() const;
    ConversationBackups conversationBackups() const;
    TerminalSchemes terminalSchemes() const;
    SessionResuming sessionResuming() const;
    SandboxRemoval sandboxRemoval() const;
    WorktreeRemoval worktreeRemoval() const;
    ExternalEdits externalEdits() const;
    SessionPipeline pipeline() const;
    ReferencedSessions referencedSessions() const;
    ScheduledLaunch scheduledLaunch() const;
    ReferencedItems referencedItems() const;
    FileListing fileListing() const;
    BranchChoices branchChoices() const;
    RepositoryCloning repositoryCloning() const;
    ModelDiscovery modelDiscovery() const;

    // The terminal server's panes, kept in `lastPanes` when it answers; none when it does not.
    std::optional<std::vector<QuoltPane>> fetchPanes() const;
};

} // namespace corvanta
