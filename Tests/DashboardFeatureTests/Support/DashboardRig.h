#pragma once

// A dashboard model over a real session service: a shared workspace with real git repositories in a
// temporary folder, a clock moved by hand, and a terminal server that never answers (the tests with a
// live server bring their own). The overview reading is the service's own, passed through a gate that
// lets a test hold a reading on its worker thread and see what each reading was asked.

#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "CorvantaUITests/Support/FakeClock.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "TestSupport/RigWorkspace.h"
#include "TestSupport/SignalCounter.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace corvanta::testing {

// Answers every command as failed, starting nothing; counts what it was asked.
class RefusingRunner : public ProcessRunner {
public:
    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>&, const std::optional<std::string>&, const Environment&,
                      std::optional<std::int64_t>, std::stop_token) override {
        ++calls;
        return ProcessResult{1, "", "refused", false};
    }
    std::atomic<int> calls{0};
};

// Keeps every notification and count it is given.
class RecordingNotifier : public DesktopNotifier {
public:
    void post(const std::string& title, const std::string& body) override {
        posted.push_back(title + " | " + body);
    }
    void showCount(int count) override { counts.push_back(count); }
    std::vector<std::string> posted;
    std::vector<int> counts;
};

// One overview reading as it was asked.
struct OverviewCall {
    GitReadScope scope = GitReadScope::all();
    std::vector<std::string> kept; // repository paths
    bool readingPanes = false;
};

// Holds readings on their worker while closed; records every reading.
class ReadingGate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Called on the worker.
    void pass(OverviewCall call) {
        std::unique_lock lock(mutex_);
        calls_.push_back(std::move(call));
        ++waiting_;
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    std::vector<OverviewCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
    std::vector<OverviewCall> calls_;
};

struct DashboardRig : RigWorkspace {
    std::shared_ptr<ProcessRunner> processes = std::make_shared<FoundationProcessRunner>();
    std::shared_ptr<RefusingRunner> refusing = std::make_shared<RefusingRunner>();
    FakeClock clock;
    std::vector<double> sleeps; // every sleep the model asked for, in seconds
    ErrorLog errors;
    // Failed GitHub reads are held here, on the rig's clock.
    ServiceStatus status{errors, ServiceStatus::Clock{[this] { return clock.current(); }, clock.scheduler()}};
    bool online = true;
    std::shared_ptr<ReadingGate> gate = std::make_shared<ReadingGate>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::vector<std::string> sounds; // every sound the model played
    bool active = true;              // whether the application is the active one
    std::string repositories = paths.sharedWorkspace + "/repositories";
    std::string worktrees = paths.sharedWorkspace + "/worktrees";

    DashboardRig() {
        std::filesystem::create_directories(repositories);
        std::filesystem::create_directories(worktrees);
    }

    // A repository "name" under the repositories folder, on main with one commit.
    Repository makeRepository(const std::string& name) const {
        auto path = repositories + "/" + name;
        std::filesystem::create_directories(path);
        sandbox.git(path, {"init", "-q", "-b", "main"});
        sandbox.configure(path);
        sandbox.commitFile(path, "README", "hello\n", "Initial commit", 1'600'000'000);
        return Repository{name, path, std::nullopt};
    }
    // A linked worktree of the repository on a new branch, in the worktrees folder.
    std::string addWorktree(const Repository& repository, const std::string& branch,
                            const std::string& folder) const {
        auto path = worktrees + "/" + repository.name + "/" + folder;
        sandbox.git(repository.path, {"worktree", "add", "-q", "-b", branch, path});
        sandbox.recordWorktree(path, repository.path); // as the host records the worktrees it makes
        return path;
    }

    SessionService service(std::shared_ptr<ProcessRunner> quoltRunner = nullptr) {
        QuoltClient quolt(quoltRunner ? quoltRunner : refusing, SandvaultLauncher{"tester"}, false);
        return sessionService(GitClient(processes, [] { return true; }), quolt,
                              GitHubClient(refusing, [] { return true; }), processes);
    }

    // A watcher that never gets its watches: the model runs without one.
    static std::unique_ptr<WorkspaceWatcher> idleWatcher(const SessionService&) {
        WorkspaceWatcher::Options options;
        options.addWatch = [](int, const char*, uint32_t) {
            errno = ENOSPC;
            return -1;
        };
        return std::make_unique<WorkspaceWatcher>(std::vector<std::string>{"/nonexistent-root"}, options);
    }
    // The service's own watcher folders, reporting changes quickly.
    static std::unique_ptr<WorkspaceWatcher> quickWatcher(const SessionService& service) {
        WorkspaceWatcher::Options options;
        options.latency = std::chrono::milliseconds(10);
        return std::make_unique<WorkspaceWatcher>(
            std::vector<std::string>{service.repositoriesDirectory(), service.worktreesDirectory()}, options);
    }

    DashboardEnvironment environment(const SessionService& reading, bool watching = false) {
        DashboardEnvironment environment;
        environment.defaults = defaults;
        environment.errorLog = &errors;
        environment.now = [this] { return clock.current(); };
        auto schedule = clock.scheduler();
        environment.sleeps = [this, schedule](double seconds, std::function<void()> fire) {
            sleeps.push_back(seconds);
            return schedule(seconds, std::move(fire));
        };
        environment.isOnline = [this] { return online; };
        environment.notifier = notifier;
        environment.isApplicationActive = [this] { return active; };
        environment.playSound = [this](const std::string& path) { sounds.push_back(path); };
        environment.serviceStatus = &status;
        environment.makeWatcher = watching ? &quickWatcher : &idleWatcher;
        environment.overview = [gate = gate, reading](const GitReadScope& scope,
                                                      const std::vector<RepositoryGroup>& kept, bool panes) {
            OverviewCall call{scope, {}, panes};
            for (const auto& group : kept)
                call.kept.push_back(group.repository.path);
            gate->pass(call);
            return reading.overview(scope, kept, panes);
        };
        return environment;
    }

    std::unique_ptr<DashboardModel> model(bool watching = false) { return model(service(), watching); }
    // A model over a service of the test's own making (its runners, its terminal server).
    std::unique_ptr<DashboardModel> model(const SessionService& reading, bool watching = false) {
        return std::make_unique<DashboardModel>(reading, store, GitHubClient(refusing, [] { return true; }),
                                                LaunchProgress::make(), environment(reading, watching));
    }

    ~DashboardRig() { waitForServiceCalls(); }
};

// The paths of the rows of every group, group by group.
inline std::vector<std::vector<std::string>> rowPaths(const std::vector<RepositoryGroup>& groups) {
    std::vector<std::vector<std::string>> paths;
    for (const auto& group : groups) {
        paths.emplace_back();
        for (const auto& item : group.items)
            paths.back().push_back(item.worktree.path);
    }
    return paths;
}

} // namespace corvanta::testing
