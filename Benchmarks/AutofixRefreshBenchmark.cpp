// The dashboard's automation step on the main thread: one `refreshPullRequestAutomation` call with 200
// stored automation records while a pass of the loop runs (held inside the driver), so the call only
// turns the start away and compares the records with the last report, against one load of the same
// state document. Goal: at most 1.5 times a load ("loadsPerCall").

#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/SessionService.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fmt/format.h>
#include <future>
#include <memory>
#include <stdexcept>

using namespace corvanta;

namespace {

// World fills a temporary state document, starts a pass with a blocking driver and returns once
// that pass is inside it. The benchmark then times refresh calls against the same service, and
// afterwards times calls and loads by hand to get their ratio. Destroying World lets the pass go
// and waits for its end.
constexpr int recordCount = 200;

// Callers pass numbers 1000 to 1199, so the automatic record is the first, with 1000 % 4 = 0
// rounds started of its limit of 3.
PullRequestAutomation storedRecord(int number, Date now) {
    PullRequestAutomation record("/home/ann/src/rocket", number,
                                 fmt::format("https://github.com/acme/rocket/pull/{}", number));
    record.autofixCI = true;
    record.autofixReviews = number % 2 == 0;
    record.roundLimit = 3;
    record.roundsStarted = number % 4;
    record.loopResult = FeedbackLoopResult::finished;
    record.lastResult = "Success: selected feedback is clear";
    record.feedbackWorktreePath = fmt::format("/home/ann/wt/rocket-{}", number);
    // Numbers are spaced 31 apart and e stays below 12, so no two records share an event: 1000
    // gives 31000 to 31011, 1001 starts at 31031.
    for (int e = 0; e < 12; ++e)
        record.handledEvents.insert(fmt::format("check:{:040x}:build-{}", number * 31 + e, e));
    std::vector<FeedbackActivity> log;
    // Entries run newest first, from now at a = 0 back to now - 1740 at a = 29.
    for (int a = 0; a < 30; ++a)
        log.push_back(FeedbackActivity::made(fmt::format("Round {} of the loop finished with a result", a),
                                             now.adding(-60.0 * a)));
    record.activityLog = log;
    // The first record's loop runs: the pass that is held works on it.
    record.isAutomatic = number == 1000;
    // Must follow the assignment of `finished` above, or the running loop would already carry a
    // result.
    if (record.isAutomatic)
        record.loopResult.reset();
    return record;
}

// Member order matters: the paths need the folder, the service needs paths and processes, and
// `released` takes its future from `release`.
struct World {
    corvanta::testing::TemporaryDirectory folder;
    WorkspacePaths paths = WorkspacePaths::make("ann", folder / "shared", folder / "sandbox-home",
                                                folder / "state.json", folder / "app");
    std::shared_ptr<ProcessRunner> processes = std::make_shared<FoundationProcessRunner>();
    SessionService service{paths,
                           GitClient(processes, [] { return true; }),
                           QuoltClient(processes, SandvaultLauncher{"ann"}, false),
                           GitHubClient(processes, [] { return false; }),
                           TranscriptReader{},
                           EventSpool{paths.eventsDirectory()},
                           MetadataStore(paths.metadataFile),
                           {std::make_shared<ClaudeCodeRunner>()},
                           processes,
                           std::nullopt,
                           FoundationModelClient{},
                           silentLaunchReporter,
                           std::make_shared<InMemoryUserDefaults>()};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    World() {
        const Date now = Date::now().wholeSeconds();
        service.store.updatePersisting([&](AppMetadata& metadata) {
            for (int i = 0; i < recordCount; ++i) {
                auto record = storedRecord(1000 + i, now);
                metadata.pullRequestAutomation[PullRequestAutomation::key(record.url)] = record;
            }
        });
        // Records are stored by a key made from their URL, so two equal keys would show here as a
        // count below 200.
        if (service.store.load().pullRequestAutomation.size() != recordCount)
            throw std::runtime_error("the fixture lost records");
        // A pass held inside its first question until the benchmark ends.
        auto entered = std::make_shared<std::promise<void>>();
        auto asked = std::make_shared<std::atomic<bool>>(false);
        AutofixDriver held;
        // The driver's state is captured by value because the pass goes on after this
        // constructor's locals are gone.
        held.summary = [entered, asked, released = released](const PullRequestAutomation&,
                                                             bool) -> std::optional<PullRequestSummary> {
            // A promise can be set only once; a second `set_value` would throw, so only the first
            // question signals.
            if (!asked->exchange(true))
                entered->set_value();
            released.wait();
            return std::nullopt;
        };
        service.refreshPullRequestAutomation(held);
        // Blocks until the driver is asked, so a fixture without a record that makes the pass ask
        // would hang here.
        entered->get_future().wait();
    }
    ~World() {
        // The release must come before the wait, which would otherwise wait for a pass that is
        // itself blocked. Both run before any member is destroyed.
        release.set_value();
        service.feedbackCollector->wait("autofix");
    }
};

double secondsPer(const std::function<void()>& work, int times) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / times;
}

void BM_AutofixRefreshCallWhileAPassRuns(benchmark::State& state) {
    World world;
    const std::vector<RepositoryGroup> groups;
    for (auto _ : state)
        benchmark::DoNotOptimize(world.service.refreshPullRequestAutomation(groups));
    // Had the pass ended, the calls timed above would no longer all have been turned away, so no
    // ratio is reported.
    if (!world.service.autofixCoordinator->isRefreshing()) {
        state.SkipWithError("the held pass ended early");
        return;
    }
    constexpr int times = 200;
    const double perCall = secondsPer(
        [&] { benchmark::DoNotOptimize(world.service.refreshPullRequestAutomation(groups)); }, times);
    const double perLoad = secondsPer(
        [&] {
            AppMetadata record = world.service.store.load();
            benchmark::DoNotOptimize(record);
        },
        times);
    // A call of 3 ms against a load of 2 ms gives 1.5, just at the goal.
    state.counters["loadsPerCall"] = perCall / perLoad;
}
BENCHMARK(BM_AutofixRefreshCallWhileAPassRuns)->Unit(benchmark::kMicrosecond);

} // namespace
