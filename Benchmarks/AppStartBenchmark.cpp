// The application's start as the user sees it: from building the composition root to the first paint
// of the main window's sidebar, over a state document whose sidebar cache holds 200 rows (20
// repositories of 10 worktrees), beside a bare QMainWindow made, shown and painted. Goal: the
// application's start takes at most three times the bare window's.

#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/State/AppMetadata.h"
#include "CorvantaDomain/Kit/Json.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Shell/AppDependencies.h"
#include "Shell/CorvantaApp.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fmt/format.h>

namespace {

using namespace corvanta;

QApplication& application() {
    static int argc = 1;
    static char name[] = "AppStartBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv); // never destroyed: at exit it would outlive Qt's statics
    }();
    return *app;
}

// Notes the first paint of a widget or of any widget inside it: a container fully covered by opaque
// children gets no paint of its own. Not a child of the widget, so it can go first.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) {
        widget->installEventFilter(this);
        for (auto* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

void waitFor(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct StartFixture {
    testing::TemporaryDirectory home;
    AppEnvironment environment;

    StartFixture() {
        environment.paths =
            WorkspacePaths::make("corvanta-bench-no-such-host", home / "Shared/sv-bench",
                                 home / "sandvault-bench", home / "data/Corvanta/state.json", home / "app");
        environment.defaultsFile = home / "config/Corvanta/defaults.json";
        environment.resourceDirectory = home / "resources";
        std::filesystem::create_directories(home / "data/Corvanta");
        AppMetadata metadata;
        for (int r = 0; r < 20; ++r) {
            CachedRepository repository;
            repository.name = fmt::format("repository-{:02}", r);
            repository.path = environment.paths.sharedWorkspace + "/repositories/" + repository.name;
            for (int w = 0; w < 10; ++w) {
                CachedWorktree worktree;
                worktree.branch = fmt::format("feature-{:02}", w);
                worktree.path = environment.paths.sharedWorkspace + "/worktrees/" + repository.name + "/" +
                                worktree.branch;
                repository.worktrees.push_back(worktree);
            }
            metadata.cachedSidebar.push_back(repository);
        }
        testing::writeFile(environment.paths.metadataFile, json::dump(toJson(metadata)));
    }
};

// Both starts are measured in a warm process: one untimed start first takes the costs paid once per
// process (fonts, the platform plugin, resources), which would otherwise weigh on one side only.
template <typename Paused>
void measure(benchmark::State& state, const std::function<void(Paused&)>& start,
             const std::function<void(Paused&)>& finish) {
    {
        Paused warm;
        start(warm);
        finish(warm);
    }
    for (auto _ : state) {
        Paused paused;
        start(paused);
        state.PauseTiming();
        finish(paused);
        state.ResumeTiming();
    }
}

struct ShownApplication {
    std::unique_ptr<CorvantaApp> app;
};

void BM_ApplicationStart(benchmark::State& state) {
    application();
    StartFixture fixture;
    measure<ShownApplication>(
        state,
        [&](ShownApplication& shown) {
            shown.app = std::make_unique<CorvantaApp>(fixture.environment);
            auto& window = shown.app->mainWindow();
            PaintWatch watch(window.rootView().sidebarArea());
            window.show();
            waitFor([&] { return watch.painted; });
        },
        [](ShownApplication& shown) {
            // The window's tasks end before the next start: its first reading is finished first.
            auto& window = shown.app->mainWindow();
            auto running = window.rootView().runningTasks();
            window.close();
            waitFor([&] { return *running == 0; });
            shown.app->dependencies().hookInstallation().waitForFinished();
            shown.app.reset();
        });
}
BENCHMARK(BM_ApplicationStart)->Unit(benchmark::kMillisecond)->Iterations(20);

struct ShownWindow {
    std::unique_ptr<QMainWindow> window;
};

void BM_BareWindowStart(benchmark::State& state) {
    application();
    measure<ShownWindow>(
        state,
        [](ShownWindow& shown) {
            shown.window = std::make_unique<QMainWindow>();
            auto* content = new QWidget(shown.window.get());
            shown.window->setCentralWidget(content);
            shown.window->resize(1200, 800);
            PaintWatch watch(content);
            shown.window->show();
            waitFor([&] { return watch.painted; });
        },
        [](ShownWindow& shown) {
            shown.window.reset();
            QCoreApplication::processEvents();
        });
}
BENCHMARK(BM_BareWindowStart)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
