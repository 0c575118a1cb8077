// The application's start as the user sees it, from starting the process to the first paint of the
// main window with its sidebar, beside a program that shows a bare QMainWindow (AppStartBareWindow):
// once over an empty state, once over a state whose sidebar cache holds 200 rows (20 repositories of
// 10 worktrees). Each round starts both processes one after the other, in turns which goes first, so
// that the load of a shared machine weighs on both alike; the median of the rounds' ratios is the
// figure to hold against the goal of at most three times the bare window, its quartiles the spread.
// Both sides paint offscreen, never on the user's display, and reach none of the machine's buses; under
// xvfb-run with QT_QPA_PLATFORM=xcb they paint on its X server. The started copies keep to the
// benchmark's own home and folders, as every test does.

#include "../Tests/TestSupport/OwnEnvironment.h"
#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/State/AppMetadata.h"
#include "CorvantaDomain/Json/Json.h"
#include "FirstPaint.h"
#include "Shell/AppEnvironment.h"
#include "Shell/CorvantaApp.h"
#include "SideBySide.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace corvanta;

// Set in the started copy of this program: the folder standing for the user's home.
constexpr const char* childVariable = "CORVANTA_APP_START_HOME";
constexpr int rounds = 15;

AppEnvironment environmentIn(const std::string& home) {
    AppEnvironment environment;
    environment.paths =
        WorkspacePaths::make("corvanta-bench-no-such-host", home + "/Shared/sv-bench",
                             home + "/sandvault-bench", home + "/data/Corvanta/state.json", home + "/app");
    environment.defaultsFile = home + "/config/Corvanta/defaults.json";
    environment.resourceDirectory = home + "/resources";
    environment.variables = AppEnvironment::processVariables();
    return environment;
}

// The started copy: what the application's entry does, watching the sidebar's first paint.
int startApplication(const std::string& home) {
    static int argc = 1;
    static char name[] = "corvanta";
    static char* argv[] = {name, nullptr};
    benchmarks::FirstPaintApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvanta"));
    CorvantaApp corvanta(environmentIn(home));
    benchmarks::PaintWatch watch(corvanta.mainWindow().rootView().sidebarArea());
    application.watch = &watch;
    corvanta.showMainWindow();
    return QApplication::exec();
}

void writeState(const std::string& home, int repositories) {
    const auto environment = environmentIn(home);
    std::filesystem::create_directories(home + "/data/Corvanta");
    std::filesystem::create_directories(home + "/config/Corvanta");
    if (repositories == 0)
        return;
    AppMetadata metadata;
    for (int r = 0; r < repositories; ++r) {
        CachedRepository repository;
        repository.name = fmt::format("repository-{:02}", r);
        repository.path = environment.paths.sharedWorkspace + "/repositories/" + repository.name;
        for (int w = 0; w < 10; ++w) {
            CachedWorktree worktree;
            worktree.branch = fmt::format("feature-{:02}", w);
            worktree.path =
                environment.paths.sharedWorkspace + "/worktrees/" + repository.name + "/" + worktree.branch;
            repository.worktrees.push_back(worktree);
        }
        metadata.cachedSidebar.push_back(repository);
    }
    testing::writeFile(environment.paths.metadataFile, json::dump(toJson(metadata)));
}

// Seconds from starting `program` to its first paint, told on its standard output.
double secondsToFirstPaint(const std::string& program, const std::vector<std::string>& extraVariables) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry)
        variables.emplace_back(*entry);
    if (!std::getenv("QT_QPA_PLATFORM"))
        variables.emplace_back("QT_QPA_PLATFORM=offscreen");
    // Put first, these are the ones the child reads: of two entries of a name, the first counts.
    const std::string noBus = std::string("unix:path=") + std::getenv("CORVANTA_OWN_FOLDER") + "/no-bus";
    variables.emplace(variables.begin(), "DBUS_SESSION_BUS_ADDRESS=" + noBus);
    variables.emplace(variables.begin(), "DBUS_SYSTEM_BUS_ADDRESS=" + noBus);
    variables.insert(variables.begin(), extraVariables.begin(), extraVariables.end());
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string programName = program;
    char* argv[] = {programName.data(), nullptr};

    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        throw std::runtime_error("cannot start " + program);
    }
    std::string said;
    char buffer[256];
    while (said.find('\n') == std::string::npos) {
        auto count = ::read(pipe[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        said.append(buffer, static_cast<std::size_t>(count));
    }
    const auto painted = std::chrono::steady_clock::now();
    ::close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (said.find("painted\n") == std::string::npos)
        throw std::runtime_error(program + " ended before its first paint");
    return std::chrono::duration<double>(painted - start).count();
}

std::string selfPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

void ApplicationToBareWindow(benchmark::State& state) {
    testing::TemporaryDirectory home;
    writeState(home.string(), static_cast<int>(state.range(0)));
    const std::string application = selfPath();
    const std::string bare = CORVANTA_BARE_WINDOW_PATH;
    int run = 0;
    // Each start gets a runtime folder of its own: the command line's socket of an earlier start is
    // left behind when the process ends at its first paint.
    auto startOnce = [&] {
        auto runtime = home / fmt::format("runtime-{}", run++);
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        return secondsToFirstPaint(
            application, {std::string(childVariable) + "=" + home.string(), "XDG_RUNTIME_DIR=" + runtime});
    };
    // Once each before measuring: the first start writes the settings, and both read their libraries
    // into the page cache.
    startOnce();
    secondsToFirstPaint(bare, {});
    std::vector<std::vector<double>> seconds;
    for (auto _ : state)
        seconds = benchmarks::measureRounds(rounds, 2, [&](std::size_t side) {
            return side == 0 ? startOnce() : secondsToFirstPaint(bare, {});
        });
    state.counters["app_ms"] = benchmarks::median(seconds[0]) * 1e3;
    state.counters["bare_ms"] = benchmarks::median(seconds[1]) * 1e3;
    benchmarks::reportQuartiles(state, "ratio", benchmarks::ratios(seconds[0], seconds[1]));
}
BENCHMARK(ApplicationToBareWindow)
    ->ArgName("repositories")
    ->Arg(0)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    corvanta::testing::takeOwnEnvironment();
    if (const char* home = std::getenv(childVariable))
        return startApplication(home);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    corvanta::testing::removeOwnFolder();
    return 0;
}
