// One overview reading of 20 repositories with 10 rows each (the main checkout and nine linked
// worktrees, each on a branch of its own), every repository read from git, with a pane for every
// fifth worktree. Runs on two cores (the process is pinned to the first two it may use) and reports
// the git processes one reading starts.

#include "../Tests/TestSupport/ScratchGit.h"
#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/Overview/OverviewReading.h"
#include "CountingRunner.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sched.h>
#include <stdlib.h>

using namespace corvanta;

namespace {

void pinToTwoCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    sched_setaffinity(0, sizeof two, &two);
}

struct Workspace {
    testing::TemporaryDirectory folder;
    std::string shared = folder / "shared";
    std::vector<QuoltPane> panes;

    Workspace() {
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
            testing::git(path, {"commit", "-q", "-m", "Initial commit"});
            for (int w = 1; w < 10; ++w) {
                auto branch = fmt::format("feature-{}", w);
                auto worktree = fmt::format("{}/worktrees/{}/{}", shared, name, branch);
                testing::git(path, {"worktree", "add", "-q", "-b", branch, worktree});
                if (w % 5 == 0)
                    panes.push_back(QuoltPane{fmt::format("corvanta--{}--{}--claude", name, branch),
                                              "%" + branch, false, AgentActivity::working, "claude",
                                              worktree});
            }
        }
    }
};

void BM_OverviewReading(benchmark::State& state) {
    pinToTwoCores();
    static Workspace workspace;
    auto runner = std::make_shared<CountingRunner>();
    GitClient git(runner, [] { return true; });
    auto paths = WorkspacePaths::make("bench", workspace.shared, workspace.folder / "sandbox",
                                      workspace.folder / "state.json", workspace.folder / "app");
    MetadataStore store(paths.metadataFile);
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    auto pool = std::make_shared<ReadPool>();
    WorktreeItems items{git, store, [] { return std::optional<std::string>(); }, Date::now(), {}, pool};
    HostDirectories hosts{store, paths, git, std::make_shared<HostFactsCache>(),
                          [] { return std::optional<std::string>(); }};
    OverviewReading reading{RepositoryGroups{git, paths, defaults, items, hosts},
                            store,
                            EventSpool{paths.eventsDirectory()},
                            std::make_shared<LastPanes>(),
                            std::make_shared<OverviewReading::Configured>(),
                            [&] { return std::optional(workspace.panes); },
                            {},
                            {}};
    std::size_t rows = 0;
    long processes = 0;
    for (auto _ : state) {
        auto before = runner->started.load();
        auto overview = reading.overview(GitReadScope::all(), {}, true);
        processes = runner->started.load() - before;
        rows = 0;
        for (const auto& group : overview.groups)
            rows += group.items.size();
        benchmark::DoNotOptimize(overview);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["git processes"] = static_cast<double>(processes);
    state.counters["pool workers"] = static_cast<double>(pool->workers());
}
BENCHMARK(BM_OverviewReading)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
