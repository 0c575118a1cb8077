// One reading pass of the dashboard model at 20 repositories with 10 rows each. The model's pass is
// fed a stored answer of the overview reading, so that its CPU column is the main thread's own work
// (git scope, retention, publishing, selection); beside it, the off-thread reading of the same
// workspace from git, which the pass waits on in the application. Goal: under 2 ms of main-thread
// time per pass. The pass also reports the processes it starts (its stack derivations ask git).

#include "../Tests/TestSupport/ScratchGit.h"
#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CountingRunner.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "RefusingRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

using namespace corvanta;

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "DashboardRefreshBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* made = new QCoreApplication(argc, argv);
    return *made;
}

struct Workspace {
    testing::TemporaryDirectory folder;
    std::string shared = folder / "shared";
    WorkspacePaths paths =
        WorkspacePaths::make("bench", shared, folder / "sandbox", folder / "state.json", folder / "app");
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<ProcessRunner> refusing = std::make_shared<RefusingRunner>();
    std::shared_ptr<CountingRunner> processes = std::make_shared<CountingRunner>();
    std::optional<SessionService> service;
    OverviewReading::Overview answer;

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
                testing::git(path, {"worktree", "add", "-q", "-b", branch,
                                    fmt::format("{}/worktrees/{}/{}", shared, name, branch)});
            }
        }
        QuoltClient quolt(refusing, SandvaultLauncher{"bench"}, false);
        service.emplace(paths, GitClient(processes, [] { return true; }), quolt,
                        GitHubClient(refusing, [] { return true; }), TranscriptReader{},
                        EventSpool{paths.eventsDirectory()}, MetadataStore(paths.metadataFile),
                        std::vector<std::shared_ptr<const AgentRunner>>{}, processes, std::nullopt,
                        FoundationModelClient{}, silentLaunchReporter, defaults);
        answer = service->overview(GitReadScope::all(), {}, false);
    }
};

Workspace& workspace() {
    static Workspace made;
    return made;
}

void BM_MainThreadPass(benchmark::State& state) {
    application();
    auto& space = workspace();
    ErrorLog errors;
    auto clock = Date::now();
    DashboardEnvironment environment;
    environment.defaults = space.defaults;
    environment.errorLog = &errors;
    environment.now = [&] { return clock; };
    environment.isOnline = [] { return true; };
    environment.overview = [answer = space.answer](const GitReadScope&, const std::vector<RepositoryGroup>&,
                                                   bool) { return answer; };
    DashboardModel model(*space.service, space.service->store, GitHubClient(space.refusing),
                         LaunchProgress::make(), environment);
    auto pass = [&] {
        auto refreshing = model.refresh(std::nullopt, false);
        while (!refreshing.isReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    pass(); // the first pass publishes every row; the measured ones re-publish and retain
    model.setSelection(model.groups()[3].items[4]);
    std::size_t rows = 0;
    const long startedBefore = space.processes->started;
    // Under callgrind with --collect-atstart=no, only the timed passes' own thread is profiled.
    CALLGRIND_TOGGLE_COLLECT;
    for (auto _ : state) {
        clock = clock.adding(31); // every repository is due: the whole scope every pass
        pass();
    }
    CALLGRIND_TOGGLE_COLLECT;
    rows = model.worktreePaths().size();
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["processes"] =
        static_cast<double>(space.processes->started - startedBefore) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
// A fixed count: the first passes of a model derive stacks (8 rows each) and the later ones do not, so
// a count that followed the machine's speed would weigh the two kinds differently on every run.
BENCHMARK(BM_MainThreadPass)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_OffThreadReading(benchmark::State& state) {
    auto& space = workspace();
    for (auto _ : state) {
        auto overview = space.service->overview(GitReadScope::all(), space.answer.groups, false);
        benchmark::DoNotOptimize(overview);
    }
}
BENCHMARK(BM_OffThreadReading)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
