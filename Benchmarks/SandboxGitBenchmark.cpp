// The overview of 20 repositories with 10 rows each (the main checkout and nine linked worktrees) in
// the shared workspace of a throwaway sandbox, read through the sandbox account's git server, beside
// the same reading with every git run as the host account (the road before the server) and beside a
// bare "git status" of each of the 200 checkouts run as the sandbox account, as many at once as the
// overview's read pool runs. Runs on two cores like the overview benchmark. Needs root (it makes the
// sandbox with scripts/setup-sandbox.sh and removes it at the end) and bubblewrap; skips otherwise.

#include "../Tests/TestSupport/ScratchGit.h"
#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/Launch/SandboxSetup.h"
#include "CorvantaData/Sessions/Overview/OverviewReading.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <fmt/format.h>
#include <grp.h>
#include <pwd.h>
#include <random>
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace corvanta;

namespace {

// Four benchmarks share one sandbox workspace, made on the first call of workspace() and removed
// when that static object is destroyed. Two of them read the whole overview, with or without the
// git server set on the client; the other two spread one status per checkout over a set of
// threads, through the client or through a directly forked git. Each pins itself to two cores
// first, then stops if the workspace holds a refusal, because the checkouts and account ids are
// not filled in then.
void pinToTwoCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    // Takes the first two cores the process may use: from 2, 3 and 6 it keeps 2 and 3. With one
    // core allowed it keeps that one, and a repeated call picks the same cores again.
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    // Applies to the calling thread; threads and child processes started later inherit it, so the
    // pinning has to come before the worker threads are made.
    sched_setaffinity(0, sizeof two, &two);
}

// Puts bash and the script's path in front of the given arguments. A failure comes back in the
// result's status, which the caller has to check.
ProcessResult setupScript(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"bash", std::string(CORVANTA_SOURCE_DIR) + "/scripts/setup-sandbox.sh"});
    return FoundationProcessRunner().run(
        arguments, std::nullopt,
        {{"CORVANTA_SANDBOX_RUNNER", CORVANTA_SANDBOX_RUNNER_PATH}, {"CORVANTA_QUOLT", CORVANTA_QUOLT_PATH}});
}

// A throwaway sandbox with the workspace in it; removed when the process ends.
struct SandboxWorkspace {
    // Set when the workspace could not be made; the fields below are then incomplete and must not
    // be used.
    std::optional<std::string> refusal;
    std::string host;
    SandvaultLauncher launcher;
    std::string shared;
    // Looked up once the set-up has made the account; bareStatus switches its child process to
    // these ids.
    uid_t uid = 0;
    gid_t gid = 0;
    testing::TemporaryDirectory folder;
    std::vector<std::string> checkouts;
    std::vector<QuoltPane> panes;

    SandboxWorkspace() {
        if (geteuid() != 0) {
            refusal = "needs root: it makes and removes a throwaway sandbox user";
            return;
        }
        if (auto refused = SandboxSetup::Probe::system().namespacesRefusal()) {
            refusal = "bubblewrap cannot run here: " + *refused;
            return;
        }
        std::random_device random;
        // Set before the script runs, so that a set-up failing halfway is still cleaned up: the
        // destructor goes by this name not being empty. The number is padded to eight hex digits,
        // so 0x1a2b gives "cvb00001a2b".
        host = fmt::format("cvb{:08x}", random());
        launcher = SandvaultLauncher{host};
        shared = launcher.sharedWorkspace();
        auto made = setupScript({"--account", "root", "--host", host});
        if (made.status != 0) {
            refusal = "the sandbox set-up failed: " + made.standardError;
            return;
        }
        passwd* user = getpwnam(launcher.sandboxUser().c_str());
        uid = user->pw_uid;
        gid = user->pw_gid;
        // These hold for the whole process and are inherited by the git runs it starts, so the
        // machine's own git settings do not affect the repositories made here.
        setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
        std::filesystem::create_directories(shared + "/repositories");
        for (int r = 0; r < 20; ++r) {
            auto name = fmt::format("repo-{:02}", r);
            auto path = shared + "/repositories/" + name;
            std::filesystem::create_directories(path);
            testing::git(path, {"init", "-q", "-b", "main"});
            testing::writeFile(path + "/README", "hello\n");
            testing::git(path, {"add", "README"});
            // The commit has to come before the worktrees, whose new branches start from HEAD.
            testing::git(path, {"commit", "-q", "-m", "Initial commit"});
            checkouts.push_back(path);
            for (int w = 1; w < 10; ++w) {
                auto branch = fmt::format("feature-{}", w);
                auto worktree = fmt::format("{}/worktrees/{}/{}", shared, name, branch);
                testing::git(path, {"worktree", "add", "-q", "-b", branch, worktree});
                checkouts.push_back(worktree);
                // Of 1 to 9 only 5 passes, so each repository gets one working pane, 20 in all,
                // such as "corvanta--repo-03--feature-5--claude".
                if (w % 5 == 0)
                    panes.push_back(QuoltPane{fmt::format("corvanta--{}--{}--claude", name, branch),
                                              "%" + branch, false, AgentActivity::working, "claude",
                                              worktree});
            }
        }
    }

    // Runs at process exit, since the object is static. When the root or bubblewrap check refused,
    // the name is still empty and the script is not called.
    ~SandboxWorkspace() {
        if (!host.empty())
            setupScript({"--account", "root", "--host", host, "--remove"});
    }
};

// A refusal is kept like a finished workspace: later benchmarks skip for the same reason without
// trying the set-up again.
SandboxWorkspace& workspace() {
    static SandboxWorkspace made;
    return made;
}

// Members are initialised in the order they are declared, and later ones are built from earlier
// ones: the store from the paths, the items from the store and pool, the reading from the items
// and hosts. Moving a declaration can hand over a member that does not exist yet.
struct Reading {
    GitClient git;
    WorkspacePaths paths;
    MetadataStore store;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<ReadPool> pool = std::make_shared<ReadPool>();
    WorktreeItems items;
    HostDirectories hosts;
    OverviewReading reading;

    // The client is taken by value, so its sandbox must be set before the call. The panes come
    // from the workspace's fixed list, held by reference, so the workspace has to outlive this
    // object.
    Reading(GitClient client, SandboxWorkspace& space)
        : git(std::move(client)),
          paths(WorkspacePaths::make(space.host, space.shared, space.folder / "sandbox",
                                     space.folder / "state.json", space.folder / "app")),
          store(paths.metadataFile), items{git,         store, [] { return std::optional<std::string>(); },
                                           Date::now(), {},    pool},
          hosts{store, paths, git, std::make_shared<HostFactsCache>(),
                [] { return std::optional<std::string>(); }},
          reading{RepositoryGroups{git, paths, defaults, items, hosts},
                  store,
                  EventSpool{paths.eventsDirectory()},
                  std::make_shared<LastPanes>(),
                  std::make_shared<OverviewReading::Configured>(),
                  [&space] { return std::optional(space.panes); },
                  {},
                  {}} {}
};

void readOverviews(benchmark::State& state, bool throughServer) {
    pinToTwoCores();
    auto& space = workspace();
    if (space.refusal) {
        state.SkipWithError(space.refusal->c_str());
        return;
    }
    GitClient git(std::make_shared<FoundationProcessRunner>(), [] { return true; });
    // Made once and shared by both overview benchmarks. It is made for the host account's run too;
    // the assignment below alone decides whether the client uses it.
    static auto server = SandboxGitServer::forSandbox(space.launcher);
    if (throughServer)
        git.sandbox = server;
    Reading reading(git, space);
    // The application reads the overview again and again; the first reading of a run also makes the
    // configuration check's one-time reads of every checkout, timed apart.
    auto started = std::chrono::steady_clock::now();
    reading.reading.overview(GitReadScope::all(), {}, true);
    state.counters["first reading ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto overview = reading.reading.overview(GitReadScope::all(), {}, true);
        // Started afresh in each pass, so the counter shows the last overview's rows: 20 groups of
        // 10 give 200 when every checkout is listed.
        rows = 0;
        for (const auto& group : overview.groups)
            rows += group.items.size();
        benchmark::DoNotOptimize(overview);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["pool workers"] = static_cast<double>(reading.pool->workers());
}

void BM_OverviewThroughSandboxServer(benchmark::State& state) {
    readOverviews(state, true);
}
// Measured in real time because much of the work is done in other processes, whose processor time
// the benchmark's own thread does not show.
BENCHMARK(BM_OverviewThroughSandboxServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_OverviewAsHostAccount(benchmark::State& state) {
    readOverviews(state, false);
}
BENCHMARK(BM_OverviewAsHostAccount)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// "git status --porcelain" in `directory` as the sandbox account, started directly.
void bareStatus(const SandboxWorkspace& space, const std::string& directory) {
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // The order is needed: groups and group id go first, since a process that has given up
        // root may no longer change them. The folder is entered last, with the sandbox account's
        // rights. Any failure ends the child before git starts, so git never runs as root here.
        if (setgroups(0, nullptr) != 0 || setgid(space.gid) != 0 || setuid(space.uid) != 0 ||
            chdir(directory.c_str()) != 0)
            _exit(127);
        // Git refuses repositories owned by another account unless they are listed as safe, and
        // these were made by the benchmark's own account.
        const char* argv[] = {"/usr/bin/git", "-c", "safe.directory=*", "status", "--porcelain", nullptr};
        // Replaces the whole environment, so nothing set in the parent reaches git.
        const char* envp[] = {"PATH=/usr/bin:/bin", "GIT_CONFIG_NOSYSTEM=1", nullptr};
        execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
        _exit(127);
    }
    int status = 0;
    // Blocks until git ends, so a calling thread has one status running at a time.
    waitpid(child, &status, 0);
}

// The same statuses through the sandbox account's git server, as many at once, with the client's
// whole road (prefix, pinned settings, the configuration check).
void BM_StatusThroughSandboxServer(benchmark::State& state) {
    pinToTwoCores();
    auto& space = workspace();
    if (space.refusal) {
        state.SkipWithError(space.refusal->c_str());
        return;
    }
    GitClient git(std::make_shared<FoundationProcessRunner>(), [] { return true; });
    git.sandbox = SandboxGitServer::forSandbox(space.launcher);
    // One status before the timed loop, so that whatever the first call has to set up is not
    // counted. The refusal check above ensures there is a first checkout.
    git.isDirty(space.checkouts.front());
    // A pool made just to ask its size, in the same way as the one in Reading, so both kinds of
    // benchmark work at the same width.
    auto width = ReadPool().workers();
    for (auto _ : state) {
        std::atomic<std::size_t> next = 0;
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < width; ++t)
            threads.emplace_back([&] {
                // The shared counter hands each index to one thread, and a slow checkout holds up
                // only its own thread. With 200 checkouts, a thread stops when it draws 200 or
                // more.
                for (std::size_t i; (i = next++) < space.checkouts.size();)
                    benchmark::DoNotOptimize(git.isDirty(space.checkouts[i]));
            });
        // Joined within the iteration, because the threads use the counter by reference and it
        // ends with the iteration.
        for (auto& thread : threads)
            thread.join();
    }
    state.counters["checkouts"] = static_cast<double>(space.checkouts.size());
    state.counters["at once"] = static_cast<double>(width);
}
BENCHMARK(BM_StatusThroughSandboxServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_BareStatusAsSandboxAccount(benchmark::State& state) {
    pinToTwoCores();
    auto& space = workspace();
    if (space.refusal) {
        state.SkipWithError(space.refusal->c_str());
        return;
    }
    auto width = ReadPool().workers();
    for (auto _ : state) {
        std::atomic<std::size_t> next = 0;
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < width; ++t)
            threads.emplace_back([&] {
                // The same sharing out as in the server benchmark, but each step forks a git of
                // its own, so at most `width` of them run at once.
                for (std::size_t i; (i = next++) < space.checkouts.size();)
                    bareStatus(space, space.checkouts[i]);
            });
        for (auto& thread : threads)
            thread.join();
    }
    state.counters["checkouts"] = static_cast<double>(space.checkouts.size());
    state.counters["at once"] = static_cast<double>(width);
}
BENCHMARK(BM_BareStatusAsSandboxAccount)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
