// Main-thread time for the sidebar to take a refresh in which one row of 200 changed, beside building
// the whole list anew. Rows are kept by worktree path and only the changed one is drawn again. Goal:
// the update at most a tenth of the rebuild.

#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaUI/Foundation/OwnerAvatarStore.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/DashboardView.h"
#include "RefusingRunner.h"

#include <QApplication>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

using namespace corvanta;

namespace {

// Builds the one QApplication on the first call and returns the same one afterwards. The platform
// has to be set before the constructor runs, because Qt reads it there, and the 1 replaces a value
// already in the environment. Qt keeps references to argc and argv, so both are static.
QApplication& application() {
    static int argc = 1;
    static char name[] = "SidebarUpdateBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* made = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *made;
}
// A model holding 20 repositories of 10 rows each; nothing is read from disk.
struct Sidebar {
    // Declared first and so destroyed last: the paths below and the avatar folder lie inside it.
    testing::TemporaryDirectory folder;
    WorkspacePaths paths = WorkspacePaths::make("bench", folder / "shared", folder / "sandbox",
                                                folder / "state.json", folder / "app");
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<ProcessRunner> refusing = std::make_shared<RefusingRunner>();
    // The model's environment holds a plain pointer to this log, so it must stay declared before
    // the model, which is then destroyed first.
    ErrorLog errors;
    // These three are pointers because they are filled in the constructor's body, after
    // application() has run.
    std::unique_ptr<DashboardModel> model;
    std::unique_ptr<ObservableDefaults> observed;
    std::unique_ptr<OwnerAvatarStore> avatars;
    std::vector<RepositoryGroup> groups;

    Sidebar() {
        application();
        QuoltClient quolt(refusing, SandvaultLauncher{"bench"}, false);
        SessionService service(paths, GitClient(refusing, [] { return true; }), quolt,
                               GitHubClient(refusing, [] { return true; }), TranscriptReader{},
                               EventSpool{paths.eventsDirectory()}, MetadataStore(paths.metadataFile),
                               std::vector<std::shared_ptr<const AgentRunner>>{}, refusing, std::nullopt,
                               FoundationModelClient{}, silentLaunchReporter, defaults);
        DashboardEnvironment environment;
        environment.defaults = defaults;
        environment.errorLog = &errors;
        environment.isOnline = [] { return false; };
        model = std::make_unique<DashboardModel>(service, service.store, GitHubClient(refusing),
                                                 LaunchProgress::make(), environment);
        // Wraps the same defaults object that the service and the model were given, so they all
        // share one store.
        observed = std::make_unique<ObservableDefaults>(*defaults);
        avatars = std::make_unique<OwnerAvatarStore>(
            OwnerAvatarStore::Options{QUrl("http://127.0.0.1:9/"), folder / "avatars", [] { return false; }});
        for (int r = 0; r < 20; ++r) {
            RepositoryGroup group;
            group.repository =
                Repository{fmt::format("repo-{:02}", r), fmt::format("/r/repo-{:02}", r), std::nullopt};
            // Row 0 is the repository's own checkout, on main at the repository's path. The others
            // get a path of their own, such as /w/repo-07/feature-3 for r = 7 and w = 3. As rows
            // are kept by path, no two may share one.
            for (int w = 0; w < 10; ++w) {
                WorktreeItem item;
                const auto path =
                    w == 0 ? group.repository.path : fmt::format("/w/repo-{:02}/feature-{}", r, w);
                item.worktree = Worktree{group.repository.name, group.repository.path,
                                         w == 0 ? "main" : fmt::format("feature-{}", w), path, false};
                item.aheadOfUpstream = w % 3;
                item.session = AgentSession{fmt::format("s-{}-{}", r, w), AgentKind::claudeCode,
                                            SessionStatus::running,       std::nullopt,
                                            AgentActivity::working,       std::nullopt};
                group.items.push_back(std::move(item));
            }
            groups.push_back(std::move(group));
        }
        model->setGroups(groups);
    }

    // The view is built on this Sidebar's model, defaults and avatars, so it must be destroyed
    // before the Sidebar. Both benchmarks declare it later, which ensures that.
    std::unique_ptr<DashboardView> view() {
        auto made = std::make_unique<DashboardView>(*model, *observed, *avatars, SidebarActions{},
                                                    "/home/bench", false);
        made->resize(300, 800);
        return made;
    }
};

void BM_ApplyOneChangedRow(benchmark::State& state) {
    Sidebar sidebar;
    auto view = sidebar.view();
    // A working copy, so that the loop can change a row and hand over the full list, as a refresh
    // does.
    auto groups = sidebar.groups;
    for (auto _ : state) {
        auto& row = groups[7].items[3];
        // Flipping the flag makes each pass differ from the one before in exactly this row;
        // setting it to a fixed value would leave nothing to update from the second pass on.
        row.isDirty = !row.isDirty;
        sidebar.model->setGroups(groups); // the list applies it on the signal, on this thread
    }
    // 20 repositories of 10 rows; to be changed together with the loops in Sidebar's constructor.
    state.counters["rows"] = 200;
}
BENCHMARK(BM_ApplyOneChangedRow)->Unit(benchmark::kMicrosecond);

void BM_BuildListAnew(benchmark::State& state) {
    Sidebar sidebar;
    for (auto _ : state) {
        // The view also dies at the end of each pass, so the measured time covers tearing the list
        // down as well as building it. The model is made once, outside the loop.
        auto view = sidebar.view();
        benchmark::DoNotOptimize(view.get());
    }
    state.counters["rows"] = 200;
}
BENCHMARK(BM_BuildListAnew)->Unit(benchmark::kMicrosecond);

} // namespace
