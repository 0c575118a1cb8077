#include "Shell/AppDependencies.h"

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Agents/HookInstaller.h"
#include "CorvantaData/GitHost/WorktreeRecordImport.h"
#include "CorvantaData/GitHub/GhVersionGate.h"
#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaData/Platform/FileUserDefaults.h"
#include "CorvantaData/Platform/PowerSource.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/Launch/SandboxSetup.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaUI/Foundation/DBusDesktopNotifier.h"
#include "CorvantaUI/Foundation/DesktopActions.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "Shell/PaletteAppearance.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPalette>

namespace corvanta {

namespace {

AppDependencies* published = nullptr;

std::shared_ptr<UserDefaults> makeDefaults(const AppEnvironment& environment) {
    if (environment.defaultsFile.empty())
        return std::make_shared<InMemoryUserDefaults>();
    return std::make_shared<FileUserDefaults>(environment.defaultsFile);
}

MetadataStore resettingStore(const std::string& file) {
    MetadataStore store(file);
    // A write that fails is ignored: the loops then read as they were left, nothing more.
    store.resetFeedbackLoops();
    return store;
}

// Posts a message of a worker to the log, which is the main thread's.
std::function<void(const std::string&)> reportingToLog() {
    return [log = &ErrorLog::shared()](const std::string& message) {
        QMetaObject::invokeMethod(
            log, [log, message] { log->report(message); }, Qt::QueuedConnection);
    };
}

GitClient makeGit(const AppEnvironment& environment, NetworkMonitor& network) {
    GitClient git(std::make_shared<FoundationProcessRunner>(), [&network] { return network.isOnline(); });
    // The shared workspace's local git work runs as the sandbox account, through one server that
    // every copy of the client shares; inside the sandbox this account is that one.
    if (!environment.isInsideSandbox()) {
        SandvaultLauncher launcher{environment.paths.hostUser};
        git.sandbox = SandboxGitServer::forSandbox(launcher);
        // The shared repository's side of a move to or from a mirror runs as that account too.
        git.mirrors.sandboxPrefix = SandboxGitServer::sandboxWords(launcher);
        git.mirrors.sandboxPrefix.push_back("/usr/bin/env");
        git.mirrors.agents = {launcher.sharedWorkspace(), launcher.sandboxHome(), launcher.sandboxUser()};
    }
    // Settled once: every row of the sidebar asks for its record in this folder.
    git.mirrors.folder = git.mirrors.mirrorsFolder();
    return git;
}

// The sessions' worktrees an earlier version made, before the host recorded each worktree it creates,
// keep their pushes and GitHub requests: the state document, which only the host writes, lists them.
void importWorktreeRecords(const GitClient& git, const WorkspacePaths& paths, const UserDefaults& defaults,
                           const MetadataStore& store) {
    WorktreeRecordImport import{git.mirrors, paths.worktreesDirectory(defaults),
                                paths.repositoriesDirectory(defaults)};
    if (import.hasRun())
        return;
    try {
        std::vector<std::string> worktrees;
        for (const auto& [path, session] : store.load().sessionsByWorktree)
            worktrees.push_back(path);
        import.run(worktrees);
    } catch (const std::exception& error) {
        reportingToLog()(std::string("The worktrees of earlier sessions could not be recorded: ") +
                         error.what());
    }
}

GitHubClient makeGitHub(const GitClient& git, NetworkMonitor& network) {
    // Every copy shares the gate, which asks gh its version once and tells the log once.
    GitHubClient github(
        std::make_shared<GhVersionGate>(std::make_shared<FoundationProcessRunner>(), reportingToLog()),
        [&network] { return network.isOnline(); });
    github.mirrors = git.mirrors;
    github.gitServer = git.sandbox;
    return github;
}

SessionService makeService(const AppEnvironment& environment, const GitClient& git,
                           const GitHubClient& github, const MetadataStore& store,
                           const std::shared_ptr<LaunchProgress>& progress,
                           const std::shared_ptr<UserDefaults>& defaults) {
    const auto& paths = environment.paths;
    auto reporter = progress->reporter();
    QuoltClient quolt(std::make_shared<FoundationProcessRunner>(), SandvaultLauncher{paths.hostUser},
                      environment.isInsideSandbox(), std::nullopt, reporter);
    EventSpool spool{paths.corvantaDirectory() + "/events"};
    std::vector<std::shared_ptr<const AgentRunner>> runners{std::make_shared<ClaudeCodeRunner>(),
                                                            std::make_shared<CodexRunner>()};
    FoundationModelClient summariser;
    summariser.isEnabled = true;
    SessionService service(paths, git, quolt, github, TranscriptReader{}, spool, store, std::move(runners),
                           std::make_shared<FoundationProcessRunner>(), std::nullopt, summariser, reporter,
                           defaults);
    service.resourceDirectory = environment.resourceDirectory;
    // Backups run on workers; the log is the main thread's.
    service.reportError = reportingToLog();
    // Services read it on workers; a later dark desktop theme reaches the sessions started after it.
    service.systemAppearance = PaletteAppearance::follow();
    // Inside the sandbox payloads run directly; outside, a launch first checks that the sandbox the
    // launcher's words rely on is in place.
    if (!environment.isInsideSandbox())
        service.sandboxProblem = [launcher = service.launcher] {
            return SandboxSetup::problem(launcher, SandboxSetup::Probe::system());
        };
    return service;
}

DashboardEnvironment dashboardEnvironment(const std::shared_ptr<UserDefaults>& defaults,
                                          std::shared_ptr<WindowBadge> badge) {
    DashboardEnvironment environment;
    environment.defaults = defaults;
    environment.notifier = std::move(badge);
    return environment;
}

OwnerAvatarStore::Options avatarOptions(const WorkspacePaths& paths, NetworkMonitor& network) {
    return {QUrl(QStringLiteral("https://github.com/")), fileio::parentOf(paths.metadataFile) + "/Avatars",
            [&network] { return network.isOnline(); }};
}

} // namespace

AppDependencies::AppDependencies(const AppEnvironment& environment)
    : environment(environment), defaults(makeDefaults(environment)), network(NetworkMonitor::shared()),
      git(makeGit(environment, network)), github(makeGitHub(git, network)),
      store(resettingStore(environment.paths.metadataFile)), launchProgress(LaunchProgress::make()),
      service(makeService(environment, git, github, store, launchProgress, defaults)),
      // The session bus comes later (see below); what the badge asks before then is kept for it.
      badge(std::make_shared<WindowBadge>(desktop_)),
      dashboard(std::make_unique<DashboardModel>(service, store, github, launchProgress,
                                                 dashboardEnvironment(defaults, badge))),
      observableDefaults(std::make_unique<ObservableDefaults>(*defaults)), errorLog(ErrorLog::shared()),
      serviceStatus(ServiceStatus::shared()), linkOpener(*defaults, errorLog, DesktopActions::system()),
      completionSound(CompletionSound::shared()),
      avatars(std::make_unique<OwnerAvatarStore>(avatarOptions(environment.paths, network))) {
    importWorktreeRecords(git, environment.paths, *defaults, store);
    // Read at each call, so unplugging the machine moves the dashboard to its battery intervals.
    dashboard->setIsOnBattery([] { return PowerSource::isOnBattery(); });
    system = std::make_unique<SystemWatchers>(SystemWatchers::busAddress(environment.variables));
    schedules = std::make_unique<ScheduledPromptsModel>(store, service, defaults, errorLog);
    runDueSchedules = [model = schedules.get()] { model->runDueLater(); };
    localReviews = std::make_unique<LocalReviewStore>(service);
    pullRequestDrafts = std::make_shared<PullRequestDraftWriter>(store);
    if (auto* application = QCoreApplication::instance())
        draftsAtQuit_ = QObject::connect(application, &QCoreApplication::aboutToQuit,
                                         [drafts = pullRequestDrafts] { drafts->finish(); });
    // Motion is allowed until the portal answers; without a session bus it never asks.
    motion = std::make_unique<DesktopMotionSetting>();
    motion->followEveryIcon(QCoreApplication::instance());
    connectSessionBus();
    hookInstallation_ = QtConcurrent::run(&serviceThreadPool(), [paths = environment.paths] {
        try {
            HookInstaller(paths).ensureInstalled();
        } catch (...) {
            // Agents then run without activity events; the application starts all the same.
        }
    });
    published = this;
}

void AppDependencies::connectSessionBus() {
    // Connecting waits on the bus, or on a failed start of one when there is none (a bare console,
    // CI): a worker does it, so the first frame never waits for it.
    auto connecting = QtConcurrent::run(&serviceThreadPool(), [] { return QDBusConnection::sessionBus(); });
    connecting.then(motion.get(), [desktop = desktop_, motion = motion.get()](const QDBusConnection& bus) {
        desktop->useBus(bus);
        motion->useBus(bus);
    });
}

AppDependencies::~AppDependencies() {
    QObject::disconnect(draftsAtQuit_);
    pullRequestDrafts->finish();
    // The server's process ends with the application, whatever copies of the client remain.
    if (git.sandbox)
        git.sandbox->shutDown();
    if (published == this)
        published = nullptr;
}

AppDependencies* AppDependencies::shared() {
    return published;
}

} // namespace corvanta
