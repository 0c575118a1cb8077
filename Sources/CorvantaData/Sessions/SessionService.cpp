/*
 * Builds the values that do the session work from the fields of one service, and implements the
 * operations several of them share, such as choosing a runner, writing a prompt file and checking
 * a launch folder. The built values call back through function objects that hold copies of the
 * service or of a collaborator, so they do not depend on the lifetime of the object that made
 * them. What must last from one call to the next sits behind shared pointers, because most callers
 * build a value, use it once and drop it. Plain fields are captured as they stand, so setting one
 * later does not reach values already built.
 */
#include "CorvantaData/Sessions/SessionService.h"

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaData/GitSandbox/ShellGit.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Kit/TextCharacters.h"

namespace corvanta {

// Members are initialised in the order the header declares them, not in the order of this list.
// `launcher` relies on that: its default reads `this->paths`, which is declared earlier and
// already filled, while the parameter `paths` has been moved from by then.
SessionService::SessionService(WorkspacePaths paths, GitClient git, QuoltClient quolt, GitHubClient github,
                               TranscriptReader transcripts, EventSpool spool, MetadataStore store,
                               std::vector<std::shared_ptr<const AgentRunner>> runners,
                               std::shared_ptr<ProcessRunner> processes,
                               std::optional<SandvaultLauncher> launcher, FoundationModelClient summariser,
                               LaunchReporter progress, std::shared_ptr<const UserDefaults> defaults)
    : codexIndex(std::make_shared<CodexTranscriptIndex>()), summariser(std::move(summariser)),
      paths(std::move(paths)), git(std::move(git)), quolt(std::move(quolt)), github(std::move(github)),
      transcripts(std::move(transcripts)), spool(std::move(spool)), store(std::move(store)),
      runners(std::move(runners)), processes(std::move(processes)),
      launcher(launcher.value_or(SandvaultLauncher{this->paths.hostUser})), progress(std::move(progress)),
      startedAt(Date::now()), overwriteTips(std::make_shared<OverwriteTips>()),
      hostFacts(std::make_shared<HostFactsCache>()), paneLoadCache(std::make_shared<PaneLoads>()),
      forkRemotes(std::make_shared<ForkRemotes>()), lastPanes(std::make_shared<LastPanes>()),
      fileListings(std::make_shared<FileListings>()), sources(std::make_shared<DirectoryChanges>()),
      defaults(std::move(defaults)), quarantine(std::make_shared<NoQuarantine>()),
      hostToolFolders(AgentVersionProbe::defaultHostToolFolders()), readPool(std::make_shared<ReadPool>()),
      quoltConfigured(std::make_shared<OverviewReading::Configured>()) {
    // Captures the settings pointer and not `this`, so copies of the service can call it after the
    // first value is gone. It must be the member, since the parameter `defaults` was moved from
    // above.
    selectedWorktreePath = [settings = this->defaults] { return settings->string(selectedWorktreeKey); };
}

// --- The facade's own operations -----------------------------------------------------------------

SessionService SessionService::reporting(LaunchReporter reporter) const {
    auto copy = *this;
    // Assigned by copy, because the next line moves `reporter` away. Both are needed: the terminal
    // client narrates through its own `progress`, which the service's field does not reach.
    copy.progress = reporter;
    copy.quolt.progress = std::move(reporter);
    return copy;
}

std::optional<AgentKind> SessionService::agentKind(std::string_view sessionName) {
    return WorktreeItems::agentKind(sessionName);
}

std::shared_ptr<const AgentRunner> SessionService::runner(AgentKind agent) const {
    // The first match wins, so the order of `runners` decides if two serve the same agent.
    for (const auto& candidate : runners)
        if (candidate->kind() == agent)
            return candidate;
    // The fallback keeps the result from being null, which callers such as `probeVersion` and
    // `launchChoices` count on when they dereference it.
    return std::make_shared<ClaudeCodeRunner>();
}

std::string SessionService::repositoriesDirectory() const {
    // The settings are passed on each call, so no folder is remembered in the service. `defaults`
    // must not be null.
    return paths.repositoriesDirectory(*defaults);
}

std::string SessionService::worktreesDirectory() const {
    return paths.worktreesDirectory(*defaults);
}

std::vector<Repository> SessionService::repositories() const {
    return GitClient::repositories(repositoriesDirectory());
}

std::unique_ptr<WorkspaceWatcher> SessionService::makeWorkspaceWatcher() const {
    // Both folders are resolved here, from the settings of this moment.
    return std::make_unique<WorkspaceWatcher>(
        std::vector<std::string>{repositoriesDirectory(), worktreesDirectory()});
}

std::string SessionService::writePrompt(const std::string& prompt, const std::string& sessionName) const {
    // The shared workspace is the agents' too: the folder is reached without following links.
    auto folder = SharedFolder::open(paths.sharedWorkspace, "corvanta/prompts");
    // The name follows from the session alone, so a later prompt for the same session takes the
    // place of the earlier one: "app--x" is written to "app--x.md".
    auto name = sessionName + ".md";
    // The agent runs as the sandbox user, whose group the workspace gives every file; no one else reads it.
    folder.write(name, prompt, 0640);
    // This must name the same folder as the one opened above below the shared workspace, or the
    // returned path would not lead to the file just written.
    return paths.promptsDirectory() + "/" + name;
}

// Goes from the session name to its agent, from there to the agent's transcript folder and then to
// the latest transcript. If a step finds nothing, the method returns before the store is touched,
// so an identifier recorded earlier stays.
void SessionService::rememberResumeID(const std::string& sessionName, const std::string& worktreePath) const {
    auto kind = agentKind(sessionName);
    if (!kind)
        return;
    auto directory = runner(*kind)->transcriptDirectory(worktreePath, paths.sandboxHome);
    if (!directory)
        return;
    auto transcript = transcripts.latestTranscript(*directory);
    if (!transcript)
        return;
    // The transcript is read before the update, which leaves the callback with a single
    // assignment.
    auto resumeID = TranscriptReader::resumeID(*transcript);
    store.update([&](AppMetadata& record) { record.resumeIDs[sessionName] = resumeID; });
}

// Returns quietly for an accepted path and throws otherwise, so callers place it ahead of the work
// it guards.
void SessionService::requireSandboxWorkspace(const std::string& path) const {
    // "." and ".." would let a path that starts inside the workspace name a folder outside it.
    auto inside = [&] {
        // The added slash makes the match end at a folder boundary: with the workspace /ws,
        // /ws/app passes, while /ws itself and /ws2/app are refused.
        if (!path.starts_with(paths.sharedWorkspace + "/"))
            return false;
        // The prefix test guarantees the path is long enough for `substr`. Whole components are
        // compared, so /ws/../x is refused but a folder named a..b is not.
        for (const auto& part :
             characters::split(std::string_view(path).substr(paths.sharedWorkspace.size() + 1), "/"))
            if (part == "." || part == "..")
                return false;
        return true;
    };
    if (inside())
        return;
    // No process ran; the result is filled in by hand so that the refusal reaches callers as the
    // same error type as a failed command.
    ProcessResult refusal{1, "", "Only worktrees of " + paths.sharedWorkspace + " run agents", false};
    throw CommandError("launch in " + path, std::move(refusal));
}

// --- The concerns, built from the fields --------------------------------------------------------

WorktreeCreation SessionService::worktreeCreation() const {
    return WorktreeCreation{git, store, paths, defaults, progress};
}

AgentVersionProbe SessionService::versionProbe() const {
    // The probe receives the launcher as a function holding its own copy. `modelDiscovery` takes
    // this same function from a probe built here.
    return AgentVersionProbe{processes,
                             [launcher = launcher](const std::string& payload, const std::string& directory,
                                                   const std::string& sessionID,
                                                   const std::string& sessionName) {
                                 return launcher.command(payload, directory, sessionID, sessionName);
                             },
                             paths.sharedWorkspace, hostToolFolders};
}

SessionReadiness SessionService::sessionReadiness() const {
    SessionReadiness readiness;
    // Asks the client directly and not through `fetchPanes`, so a failure surfaces as an exception
    // instead of an empty answer, and `lastPanes` is left alone.
    readiness.panes = [quolt = quolt] { return quolt.panes(); };
    readiness.closeSessions = [quolt = quolt](const std::string& name) { return quolt.killSession(name); };
    readiness.progress = progress;
    return readiness;
}

SessionLaunch SessionService::sessionLaunch() const {
    // The braces fill the leading fields in their declared order; the remaining ones are set by
    // name below.
    SessionLaunch launch{git, store, summariser, worktreeCreation(), versionProbe()};
    launch.quarantine = quarantine;
    launch.progress = progress;
    // Holds a copy of the whole service, so the launch keeps the runners it was built with.
    launch.runner = [service = *this](AgentKind agent) { return service.runner(agent); };
    launch.sandboxProblem = sandboxProblem;
    launch.requireSandboxWorkspace = [service = *this](const std::string& path) {
        service.requireSandboxWorkspace(path);
    };
    launch.writePrompt = [service = *this](const std::string& prompt, const std::string& name) {
        return service.writePrompt(prompt, name);
    };
    // Closing goes through the readiness value, not straight to `quolt.killSession`. The readiness
    // values made here carry this service's `progress`, so their narration goes where the launch's
    // does.
    launch.killSession = [readiness = sessionReadiness()](const std::string& name) {
        readiness.killSession(name);
    };
    launch.newSession = [quolt = quolt](const std::string& name, const std::string& directory,
                                        const std::string& command) {
        quolt.newSession(name, directory, command);
    };
    launch.awaitReady = [readiness = sessionReadiness()](const std::string& name) {
        return readiness.awaitReady(name);
    };
    launch.isRunning = [readiness = sessionReadiness()](const std::string& name) {
        return readiness.isRunning(name);
    };
    // The schemes value is made now with the current appearance reader; assigning
    // `systemAppearance` afterwards does not change this launch.
    launch.rememberTerminalScheme = [schemes = terminalSchemes()](const std::string& path) {
        schemes.rememberTerminalScheme(path);
    };
    return launch;
}

std::optional<std::vector<QuoltPane>> SessionService::fetchPanes() const {
    try {
        auto panes = quolt.panes();
        // Stored only after the server has answered, so a failed call leaves the previous answer
        // and its time in place for `panesOrLastAnswer`.
        lastPanes->store(panes, Date::now());
        return panes;
    } catch (const std::exception&) {
        // No value means the server did not answer, which differs from an empty list, the answer
        // of a server without panes.
        return std::nullopt;
    }
}

WorktreeItems SessionService::worktreeItems() const {
    // The past-session reader is built once here and held by the function, so it is not rebuilt
    // for each worktree asked about.
    auto past = [reads = pastSessionReads()](const Worktree& worktree,
                                             const std::optional<AgentSession>& live) {
        return reads.pastSessions(worktree, live);
    };
    // `startedAt` was set when the first service was constructed and copies carry it along, so
    // rows built through different copies compare against the same moment.
    return WorktreeItems{git, store, selectedWorktreePath, startedAt, std::move(past), readPool};
}

HostDirectories SessionService::hostDirectories() const {
    // `selectedWorktreePath` is handed over as a function, so the selection is looked up when
    // needed and not fixed here.
    return HostDirectories{store, paths, git, hostFacts, selectedWorktreePath};
}

RepositoryGroups SessionService::repositoryGroups() const {
    return RepositoryGroups{git, paths, defaults, worktreeItems(), hostDirectories()};
}

OverviewReading SessionService::overviewReading() const {
    // The reading and the `fetchPanes` it calls share one `lastPanes`, which is how an answer
    // fetched by one reading can serve another. `quoltConfigured` is shared for the same reason: a
    // flag owned by each reading would start afresh with every overview.
    return OverviewReading{
        repositoryGroups(),
        store,
        spool,
        lastPanes,
        quoltConfigured,
        [service = *this] { return service.fetchPanes(); },
        [quolt = quolt](const std::string& directory) { quolt.configureWorktrees(directory); },
        [backups = conversationBackups()](const std::vector<RepositoryGroup>& groups) {
            backups.backUpRunningConversations(groups);
        }};
}

SessionState SessionService::sessionState() const {
    SessionState state{store, paths, git};
    state.panes = [service = *this] {
        // A silent server is treated here as one without panes, so the session rules see an empty
        // list rather than an error.
        return sessionPanes(service.fetchPanes().value_or(std::vector<QuoltPane>{}));
    };
    // Unlike `panes`, this keeps the difference between no answer and no rows. If the client
    // throws partway, the rows gathered so far are dropped with the exception.
    state.snapshotRows = [quolt = quolt]() -> std::optional<std::vector<SessionState::SnapshotRow>> {
        try {
            std::vector<SessionState::SnapshotRow> rows;
            for (const auto& row : quolt.snapshotRows())
                rows.emplace_back(row.sessionName, row.paneID);
            return rows;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    state.readPane = [quolt = quolt](const std::string& paneID, int lines) {
        return quolt.readPane(paneID, lines);
    };
    state.waitForAgentChangeOfPane = [quolt = quolt](const std::string& paneID,
                                                     std::optional<AgentActivity> from,
                                                     int timeoutMilliseconds, std::stop_token stop) {
        // The stop token is handed on to the client, since the wait happens there and nothing here
        // could end it.
        return quolt.waitForAgentChange(paneID, from, timeoutMilliseconds, std::move(stop));
    };
    // Typing and waiting for an agent address the session by name, while reading, attaching and
    // waiting for a change address a pane by its ID; the two strings are not interchangeable.
    state.typeIntoSession = [quolt = quolt](const std::string& text, const std::string& sessionName) {
        quolt.typeText(text, sessionName);
    };
    state.waitForAgentOfSession = [quolt = quolt](const std::string& sessionName, int timeoutMilliseconds) {
        return quolt.waitForAgent(sessionName, timeoutMilliseconds);
    };
    state.attachCommandOfPane = [quolt = quolt](const std::string& paneID) {
        return quolt.attachCommand(paneID);
    };
    state.backUpConversation = [backups = conversationBackups()](const Worktree& worktree) {
        backups.backUpConversation(worktree);
    };
    state.rememberResumeID = [service = *this](const std::string& name, const std::string& worktreePath) {
        service.rememberResumeID(name, worktreePath);
    };
    // Uses the same readiness rule as a launch does, so a session is closed in one way from both
    // places.
    state.killSession = [readiness = sessionReadiness()](const std::string& name) {
        readiness.killSession(name);
    };
    return state;
}

ProcessUsage SessionService::processUsage() const {
    ProcessUsage usage;
    // The two pane readers differ when the server is silent: this one yields an empty list, while
    // `panesOrLastAnswer` may yield the stored answer. Swapping them changes what a caller
    // concludes from a missing session.
    usage.panes = [service = *this] {
        return sessionPanes(service.fetchPanes().value_or(std::vector<QuoltPane>{}));
    };
    usage.panesOrLastAnswer = [reading = overviewReading()] { return reading.panesOrLastAnswer(); };
    usage.shellPID = [quolt = quolt](const std::string& paneID) { return quolt.shellPID(paneID); };
    usage.processes = processes;
    usage.store = store;
    // The value is rebuilt for each question, so figures that must last between two calls have to
    // live in this shared cache.
    usage.cache = paneLoadCache;
    return usage;
}

BranchOperations SessionService::branchOperations() const {
    BranchOperations operations{git, github, store};
    operations.defaults = defaults;
    operations.summariser = summariser;
    // The fork remotes and overwrite tips are shared objects, so what one operation records is
    // there for the next, although each gets a fresh value.
    operations.forkRemotes = forkRemotes;
    operations.overwriteTips = overwriteTips;
    operations.progress = progress;
    return operations;
}

ReviewBase SessionService::reviewBases() const {
    auto operations = branchOperations();
    ReviewBase::BranchPullRequests pullRequests =
        [reads = operations.pullRequestReads()](
            const Worktree& worktree) -> std::optional<std::vector<PullRequestSummary>> {
        // A failed listing becomes no value, which makes `reviewBase` carry on with the stack's
        // base instead of failing.
        try {
            return reads.listing(worktree.repositoryPath, GitHubListScope::branch(worktree.branch),
                                 GitHubClient::listLimit, 60);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    // The listing function holds its own copy of the reads and `stacks()` is passed as a value, so
    // nothing refers to the local `operations` after the return.
    return ReviewBase{std::move(pullRequests), operations.stacks()};
}

PastSessions SessionService::pastSessionReads() const {
    // Takes the removal value along with the readers, as deleting a conversation belongs to the
    // same concern as listing it.
    return PastSessions{paths, store, git, defaults, runners, *codexIndex, transcripts, sandboxRemoval()};
}

ConversationBackups SessionService::conversationBackups() const {
    ConversationBackups backups{pastSessionReads()};
    // The reporter is copied now, so the interface has to set `reportError` on the service before
    // backups are built from it.
    backups.reportError = reportError;
    return backups;
}

TerminalSchemes SessionService::terminalSchemes() const {
    return TerminalSchemes{store, systemAppearance};
}

SandboxRemoval SessionService::sandboxRemoval() const {
    return SandboxRemoval{processes, launcher};
}

SessionResuming SessionService::sessionResuming() const {
    // Resuming borrows its close, start and wait functions from a launch value, so a resumed
    // session follows the same steps as a new one.
    auto readiness = sessionReadiness();
    auto launch = sessionLaunch();
    auto state = sessionState();
    // The fields are filled by position, and several of these functions take one string, so a
    // changed order could still compile and connect the wrong call.
    return SessionResuming{conversationBackups(),
                           terminalSchemes(),
                           launch.runner,
                           progress,
                           launch.killSession,
                           launch.newSession,
                           [readiness](const std::string& name) { return readiness.isRunning(name); },
                           launch.awaitReady,
                           [service = *this](AgentKind agent) { return service.probeVersion(agent); },
                           [launch](AgentKind agent) { launch.clearQuarantine(agent); },
                           [state](const std::string& path) { state.clearIntentionalClose(path); },
                           [launch](const Repository& repository, const std::string& prompt) {
                               return launch.availableBranchForPrompt(repository, prompt);
                           },
                           [creation = worktreeCreation()](const Repository& repository,
                                                           const std::string& branch,
                                                           const std::optional<std::string>& base) {
                               return creation.createWorktreePath(repository, branch, base);
                           }};
}

WorktreeRemoval SessionService::worktreeRemoval() const {
    // The last function runs a complete overview, panes included and with no groups kept, at the
    // moment removal asks for it, so decisions rest on current sessions. The home directory, by
    // contrast, is looked up now.
    return WorktreeRemoval{
        git,
        paths,
        defaults,
        sandboxRemoval(),
        WorkspacePaths::Account::running().homeDirectory,
        [service = *this](const std::string& name, const std::string& worktreePath) {
            service.rememberResumeID(name, worktreePath);
        },
        [readiness = sessionReadiness()](const std::string& name) { readiness.killSession(name); },
        [service = *this] { return service.overview(GitReadScope::all(), {}, true).groups; }};
}

std::map<std::string, std::string> SessionService::shellEnvironment() const {
    auto environment = externalEdits().shellEnvironment();
    // Without a sandboxed git the variables from the external edits are returned unchanged.
    if (!git.sandbox)
        return environment;
    try {
        auto folder = shellgit::install(
            paths.appDirectory + "/shell-git",
            shellgit::program(SandboxGitServer::sandboxWords(launcher), paths.sharedWorkspace));
        // Putting the folder first makes the shell find its git before others: /usr/bin becomes
        // the folder, a colon and /usr/bin. A failed install throws before this line, so PATH then
        // keeps its old value.
        environment["PATH"] = folder + ":" + environment["PATH"];
    } catch (const std::exception& error) {
        // Reported and not thrown, so the caller still receives a usable environment.
        reportError(std::string("The shell tab's git could not be set up, so git typed there runs as you: ") +
                    error.what());
    }
    return environment;
}

ExternalEdits SessionService::externalEdits() const {
    return ExternalEdits{paths, resourceDirectory, sources};
}

SessionPipeline SessionService::pipeline() const {
    // One launch value serves the whole pipeline, and the worktree steps take their creation value
    // from it, so all steps share its reporter and store.
    auto launch = sessionLaunch();
    return SessionPipeline{
        [launch](AgentKind agent) { launch.clearQuarantine(agent); },
        [service = *this](AgentKind agent, std::stop_token stop) {
            // The stop token is passed through here, so a probe can be asked to stop; the probe
            // given to `sessionResuming` takes none.
            return service.probeVersion(agent, stop);
        },
        [launch](const Repository& repository, const std::string& prompt) {
            return launch.availableBranchForPrompt(repository, prompt);
        },
        [creation = launch.worktrees](const Repository& repository, const std::string& branch,
                                      const std::optional<std::string>& base) {
            return creation.createWorktreePath(repository, branch, base);
        },
        [creation = launch.worktrees](const Repository& repository, const std::string& name) {
            return creation.createDetachedWorktreePath(repository, name);
        },
        [launch](const std::string& prompt, AgentKind agent, const AgentLaunchOptions& options,
                 const Repository& repository, const std::string& branch, const std::string& worktreePath,
                 const std::optional<std::string>& probed) {
            // `probed` carries the earlier probe's result into the launch, and the slot bundles
            // the repository, branch and path that the pipeline hands over separately.
            return launch.start(prompt, agent, options, WorktreeSlot{repository, branch, worktreePath},
                                probed);
        },
        [launch](const Worktree& worktree, const std::string& prompt, AgentKind agent,
                 const AgentLaunchOptions& options) {
            return launch.launchAgent(worktree, prompt, agent, options);
        }};
}

ReferencedSessions SessionService::referencedSessions() const {
    return ReferencedSessions{
        git, github, pipeline(),
        [operations = branchOperations()](const std::string& worktreePath, const std::string& branch) {
            // Called for its effect alone; the remote it returns is dropped.
            operations.forkRemote(worktreePath, branch);
        }};
}

ScheduledLaunch SessionService::scheduledLaunch() const {
    // The folder check reports by throwing, the live-session check by its answer. Both hold copies
    // of this service, so when `launchScheduledPrompt` builds this from its silent copy, the steps
    // inside are silent too.
    return ScheduledLaunch{
        git, pipeline(),
        [service = *this](const std::string& folder) { service.requireSandboxWorkspace(folder); },
        [state = sessionState()](const std::string& path) { return state.hasLiveSession(path); }};
}

ReferencedItems SessionService::referencedItems() const {
    // Passing `runner` gives the form the fallback as well, so an agent without a configured
    // runner still gets lists of models and efforts.
    return ReferencedItems{github, branchOperations().pullRequestReads(),
                           [service = *this](AgentKind agent) { return service.runner(agent); }};
}

FileListing SessionService::fileListing() const {
    // The shared `fileListings` outlives this value, which callers build anew for each listing or
    // search.
    return FileListing{processes, fileListings};
}

BranchChoices SessionService::branchChoices() const {
    return BranchChoices{git, store};
}

RepositoryCloning SessionService::repositoryCloning() const {
    return RepositoryCloning{git, github, paths, defaults};
}

ModelDiscovery SessionService::modelDiscovery() const {
    // Built only for its `sandboxCommand`, so models are discovered through the same launch
    // command as versions are probed.
    auto probe = versionProbe();
    return ModelDiscovery{[service = *this](AgentKind agent) { return service.runner(agent); },
                          [service = *this](AgentKind agent) { return service.probeVersion(agent); },
                          probe.sandboxCommand,
                          paths.sharedWorkspace,
                          paths.sandboxHome,
                          processes,
                          store};
}

} // namespace corvanta
