// The runner's own cost per run, next to a bare posix_spawn + waitpid of the same child
// ("/usr/bin/env /bin/true"): environment, output files or pipes, waiting and decoding.

#include "CorvantaData/Processes/FoundationProcessRunner.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvanta;

namespace {

void BareSpawn(benchmark::State& state) {
    char env[] = "/usr/bin/env", program[] = "/bin/true";
    char* argv[] = {env, program, nullptr};
    for (auto _ : state) {
        pid_t pid = -1;
        if (posix_spawn(&pid, env, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}

void RunnerThroughFiles(benchmark::State& state) {
    FoundationProcessRunner runner;
    for (auto _ : state) {
        auto result = runner.run({"/bin/true"}, std::nullopt, {});
        benchmark::DoNotOptimize(result);
    }
}

void RunnerThroughPipes(benchmark::State& state) {
    FoundationProcessRunner runner;
    for (auto _ : state) {
        auto result = runner.run({"/bin/true"}, std::nullopt, {}, 262'144);
        benchmark::DoNotOptimize(result);
    }
}

void RunnerCancellable(benchmark::State& state) {
    FoundationProcessRunner runner;
    std::stop_source stop;
    for (auto _ : state) {
        auto result = runner.run({"/bin/true"}, std::nullopt, {}, stop.get_token());
        benchmark::DoNotOptimize(result);
    }
}

} // namespace

BENCHMARK(BareSpawn)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RunnerThroughFiles)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RunnerThroughPipes)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RunnerCancellable)->UseRealTime()->Unit(benchmark::kMicrosecond);
