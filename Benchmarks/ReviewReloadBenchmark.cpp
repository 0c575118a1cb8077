// A review reload of the uncommitted scope over a 5,000-line diff (25 files of 100 lines, every line
// changed), timed on the wall clock from the call to its end on the main thread, beside `git diff
// HEAD` of the same tree alone and beside the floor of any read built in a private index (its three
// bare git runs, each started straight from its own file). Goal: the reload, git's list of the
// changed paths included, takes at most 1.3 times that floor.
//
// The machine is shared: each round of BM_ModelReload times the lone diff, the same diff's three bare
// runs in a fresh private index, the git client's read and the reload one after another, and the figures are
// the rounds' medians, so that a busy moment weighs on all three alike.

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
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <spawn.h>
#include <stdexcept>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

double secondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Git started as bare as it gets: its own file, found once, spawned straight into the folder with
// its output in a file, as the git client's runner keeps it; no launcher and no pipe in between.
struct BareGit {
    std::string program = testing::runCommand({"sh", "-c", "command -v git"}, "/").output;
    BareGit() {
        while (!program.empty() && program.back() == '\n')
            program.pop_back();
    }

    std::string run(const std::vector<std::string>& words, const std::string& directory,
                    const std::map<std::string, std::string>& overrides) const {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        for (const auto& [name, value] : overrides)
            environment.push_back(name + "=" + value);
        std::vector<std::string> arguments{"git"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> result;
            for (auto& text : texts)
                result.push_back(text.data());
            result.push_back(nullptr);
            return result;
        };
        auto argv = pointers(arguments);
        auto envp = pointers(environment);
        FILE* output = tmpfile();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fileno(output), 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        pid_t pid = 0;
        int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (spawned == 0)
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        std::string text(static_cast<std::size_t>(std::max<long>(0, ftell(output))), '\0');
        rewind(output);
        text.resize(fread(text.data(), 1, text.size(), output));
        fclose(output);
        if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("git " + words.front() + " failed");
        return text;
    }
};

const BareGit& bareGit() {
    static const BareGit made;
    return made;
}

const std::map<std::string, std::string> isolated{
    {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"LC_ALL", "C"}};

void BM_GitDiffAlone(benchmark::State& state) {
    auto& changed = tree();
    for (auto _ : state) {
        auto text = bareGit().run({"diff", "HEAD"}, changed.root, isolated);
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

// The three bare runs the uncommitted read makes in a fresh private index (read-tree HEAD, add
// --intent-to-add --all, diff), with nothing of the git client around them: the floor of that read.
void privateIndexRuns(const std::string& root, const std::string& index) {
    std::filesystem::remove(index);
    auto environment = isolated;
    environment["GIT_INDEX_FILE"] = index;
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"read-tree", "HEAD"}, {"add", "--intent-to-add", "--all"}, {"diff", "HEAD"}}) {
        auto text = bareGit().run(words, root, environment);
        benchmark::DoNotOptimize(text);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_ModelReload(benchmark::State& state) {
    application();
    auto& changed = tree();
    ErrorLog log;
    ServiceStatus status(log, ServiceStatus::systemClock());
    InMemoryUserDefaults defaults;
    GitClient git(std::make_shared<FoundationProcessRunner>(), [] { return true; });
    ReviewModel model(
        changed.root, "bench", git, [] { return std::optional<std::string>(); },
        [] { return std::optional<std::string>(); }, [] { return std::vector<ReviewThread>{}; },
        [](const std::string&, bool) {}, ReviewModel::Environment{&defaults, &log, &status});
    model.setScope(ReviewModel::Scope::uncommitted);
    auto reload = [&] {
        auto reloading = model.reload();
        while (!reloading.isReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    reload();
    std::vector<double> gitSeconds, floorSeconds, readSeconds, reloadSeconds;
    auto index = changed.folder / "private-index";
    for (auto _ : state) {
        gitSeconds.push_back(secondsOf([&] {
            auto text = bareGit().run({"diff", "HEAD"}, changed.root, isolated);
            benchmark::DoNotOptimize(text);
        }));
        floorSeconds.push_back(secondsOf([&] { privateIndexRuns(changed.root, index); }));
        readSeconds.push_back(secondsOf([&] {
            auto review = git.uncommittedReview(changed.root, false);
            benchmark::DoNotOptimize(review);
        }));
        reloadSeconds.push_back(secondsOf(reload));
        state.SetIterationTime(reloadSeconds.back());
    }
    auto gitMs = median(gitSeconds) * 1e3;
    auto floorMs = median(floorSeconds) * 1e3;
    auto readMs = median(readSeconds) * 1e3;
    auto reloadMs = median(reloadSeconds) * 1e3;
    state.counters["files"] = static_cast<double>(model.files().size());
    state.counters["gitMs"] = gitMs;
    // The private index's three bare runs: what any read built that way cannot go below.
    state.counters["privateIndexMs"] = floorMs;
    state.counters["privateIndexToGitRatio"] = floorMs / gitMs;
    // The git client's read alone (the review's own reading: its git runs, the list and the parse):
    // what the reload cannot go below.
    state.counters["readMs"] = readMs;
    state.counters["reloadMs"] = reloadMs;
    state.counters["readToGitRatio"] = readMs / gitMs;
    state.counters["reloadToGitRatio"] = reloadMs / gitMs;
    // Goal: at most 1.3.
    state.counters["reloadToPrivateIndexRatio"] = reloadMs / floorMs;
}
BENCHMARK(BM_ModelReload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

} // namespace
