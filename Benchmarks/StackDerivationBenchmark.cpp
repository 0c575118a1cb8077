// Deriving the branch stack of a worktree in a repository of 200 branches: a stack of five with the
// worktree in its middle, ten side lines off its lowest branch and 185 branches straight off main.
// Warm: the fingerprint is unchanged and the stack comes from memory. Cold: fresh stack and commit
// graph caches each time, so the whole derivation runs. Moved: a fresh stack cache, so the stack is
// derived again as after a ref moved, with the graph answers of the unmoved commits remembered. Each reports
// the git processes it starts per derivation.

#include "../Tests/TestSupport/ScratchGit.h"
#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Stacks/Stacks.h"
#include "CountingRunner.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdexcept>
#include <stdlib.h>

using namespace corvanta;

namespace {

struct Repository200 {
    testing::TemporaryDirectory folder;
    std::string path = folder / "repo";
    std::size_t branches = 0;

    Repository200() {
        setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
        std::string stream;
        int mark = 0;
        long time = 1'700'000'000;
        auto commit = [&](const std::string& ref, int parent) {
            ++mark;
            time += 60;
            auto file = fmt::format("file-{}.txt", mark);
            stream += fmt::format("commit {}\nmark :{}\ncommitter Bench <bench@example.com> {} +0000\n"
                                  "data {}\n{}\n",
                                  ref, mark, time, file.size() + 1, file);
            if (parent)
                stream += fmt::format("from :{}\n", parent);
            stream += fmt::format("M 644 inline {}\ndata {}\n{}\n\n", file, file.size() + 1, file);
            return mark;
        };
        auto base = commit("refs/heads/main", 0);
        int below = base;
        for (int level = 1; level <= 5; ++level)
            below = commit(fmt::format("refs/heads/stack-{}", level), below);
        for (int i = 0; i < 10; ++i)
            commit(fmt::format("refs/heads/side-{}", i), 2); // on stack-1
        for (int i = 0; i < 185; ++i)
            commit(fmt::format("refs/heads/topic-{}", i), base);
        branches = 5 + 10 + 185;

        std::filesystem::create_directories(path);
        testing::writeFile(folder / "stream", stream);
        must(testing::git(path, {"init", "-q", "-b", "main"}));
        must(testing::runCommand({"sh", "-c", "git fast-import --quiet < ../stream"}, path));
        must(testing::git(path, {"update-ref", "refs/remotes/origin/main", "refs/heads/main"}));
        must(testing::git(path, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"}));
        must(testing::git(path, {"checkout", "-q", "-f", "stack-3"}));
    }

    static void must(const testing::CommandResult& result) {
        if (result.status != 0)
            throw std::runtime_error("set-up failed: " + result.errors);
    }
    static void must(const std::string&) {}

    Worktree worktree() const { return Worktree{"repo", path, "stack-3", path}; }
};

Repository200& repository() {
    static Repository200 made;
    return made;
}

Stacks stacksOn(const std::shared_ptr<CountingRunner>& runner) {
    return Stacks{GitClient(runner, [] { return true; }),
                  MetadataStore(repository().folder / "state.json"),
                  nullptr,
                  {},
                  {},
                  std::make_shared<StackCache>()};
}

void report(benchmark::State& state, const CountingRunner& runner, const BranchStack& stack) {
    state.counters["gitProcesses"] =
        static_cast<double>(runner.started) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["stackBranches"] = static_cast<double>(stack.branches.size());
    state.counters["repositoryBranches"] = static_cast<double>(repository().branches);
}

void StackDerivationWarm(benchmark::State& state) {
    auto runner = std::make_shared<CountingRunner>();
    auto stacks = stacksOn(runner);
    auto worktree = repository().worktree();
    auto stack = stacks.stack(worktree);
    if (stack.branches.size() != 5)
        state.SkipWithError("the stack was not derived as five branches");
    runner->started = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(stack = stacks.stack(worktree));
    report(state, *runner, stack);
}

void StackDerivationCold(benchmark::State& state) {
    auto runner = std::make_shared<CountingRunner>();
    auto stacks = stacksOn(runner);
    auto worktree = repository().worktree();
    stacks.stack(worktree); // the default base is read once per repository, as in the application
    runner->started = 0;
    BranchStack stack;
    for (auto _ : state) {
        stacks.cache = std::make_shared<StackCache>();
        stacks.graph = std::make_shared<CommitGraphCache>();
        benchmark::DoNotOptimize(stack = stacks.stack(worktree));
    }
    report(state, *runner, stack);
}

void StackDerivationMoved(benchmark::State& state) {
    auto runner = std::make_shared<CountingRunner>();
    auto stacks = stacksOn(runner);
    stacks.graph = std::make_shared<CommitGraphCache>();
    auto worktree = repository().worktree();
    stacks.stack(worktree);
    runner->started = 0;
    BranchStack stack;
    for (auto _ : state) {
        stacks.cache = std::make_shared<StackCache>();
        benchmark::DoNotOptimize(stack = stacks.stack(worktree));
    }
    report(state, *runner, stack);
}

} // namespace

BENCHMARK(StackDerivationWarm)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StackDerivationCold)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StackDerivationMoved)->UseRealTime()->Unit(benchmark::kMillisecond);
