// A review reload of the uncommitted scope over a 5,000-line diff (25 files of 100 lines, every line
// changed), timed on the wall clock from the call to its end on the main thread, beside `git diff
// HEAD` of the same tree alone. Goal: the reload takes at most 1.3 times the diff.

#include "../Tests/TestSupport/ScratchGit.h"
#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaDomain/Diffs/DiffParser.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fmt/format.h>
#include <stdlib.h>

using namespace corvanta;

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "ReviewReloadBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* made = new QCoreApplication(argc, argv);
    return *made;
}

struct ChangedTree {
    testing::TemporaryDirectory folder;
    std::string root = folder / "repository";
    std::size_t diffLines = 0;

    ChangedTree() {
        setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
        std::filesystem::create_directories(root + "/src");
        testing::git(root, {"init", "-q", "-b", "main"});
        testing::git(root, {"config", "user.name", "Bench"});
        testing::git(root, {"config", "user.email", "bench@example.com"});
        for (int file = 0; file < 25; ++file)
            testing::writeFile(path(file), lines(file, "old"));
        testing::git(root, {"add", "-A"});
        testing::git(root, {"commit", "-q", "-m", "Initial commit"});
        for (int file = 0; file < 25; ++file)
            testing::writeFile(path(file), lines(file, "new"));
        for (char c : testing::git(root, {"diff", "HEAD"}))
            diffLines += c == '\n';
    }
    std::string path(int file) const { return fmt::format("{}/src/file{:02}.cpp", root, file); }
    static std::string lines(int file, const char* word) {
        std::string text;
        for (int line = 0; line < 100; ++line)
            text += fmt::format("int {}_{}_{} = {};\n", word, file, line, line * file);
        return text;
    }
};

ChangedTree& tree() {
    static ChangedTree made;
    return made;
}

void BM_GitDiffAlone(benchmark::State& state) {
    auto& changed = tree();
    for (auto _ : state) {
        auto text = testing::git(changed.root, {"diff", "HEAD"});
        benchmark::DoNotOptimize(text);
    }
    state.counters["diffLines"] = static_cast<double>(changed.diffLines);
}
BENCHMARK(BM_GitDiffAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The git client's read of the same changes alone (a private index, untracked files included) with
// the parse: what the reload waits on, to tell the model's own share from the client's.
void BM_UncommittedDiffAlone(benchmark::State& state) {
    auto& changed = tree();
    GitClient git(std::make_shared<FoundationProcessRunner>(), [] { return true; });
    for (auto _ : state) {
        auto files = DiffParser::parse(git.uncommittedDiff(changed.root, false, "HEAD"));
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_UncommittedDiffAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ModelReload(benchmark::State& state) {
    application();
    auto& changed = tree();
    ErrorLog log;
    ServiceStatus status(log, ServiceStatus::systemClock());
    InMemoryUserDefaults defaults;
    ReviewModel model(
        changed.root, "bench", GitClient(std::make_shared<FoundationProcessRunner>(), [] { return true; }),
        [] { return std::optional<std::string>(); }, [] { return std::optional<std::string>(); },
        [] { return std::vector<ReviewThread>{}; }, [](const std::string&, bool) {},
        ReviewModel::Environment{&defaults, &log, &status});
    model.setScope(ReviewModel::Scope::uncommitted);
    auto reload = [&] {
        auto reloading = model.reload();
        while (!reloading.isReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    double gitSeconds = 1e9;
    for (int run = 0; run < 5; ++run) {
        auto start = std::chrono::steady_clock::now();
        auto text = testing::git(changed.root, {"diff", "HEAD"});
        benchmark::DoNotOptimize(text);
        gitSeconds = std::min(
            gitSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    reload();
    double reloadSeconds = 1e9;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        reload();
        reloadSeconds = std::min(
            reloadSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["files"] = static_cast<double>(model.files().size());
    state.counters["gitMs"] = gitSeconds * 1e3;
    state.counters["reloadMs"] = reloadSeconds * 1e3;
    // Goal: at most 1.3.
    state.counters["reloadToGitRatio"] = reloadSeconds / gitSeconds;
}
BENCHMARK(BM_ModelReload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
