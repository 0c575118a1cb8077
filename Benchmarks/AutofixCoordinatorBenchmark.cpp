// One autofix refresh pass over 200 stored automation records that all need nothing (loops that
// ended, stopped or never started), against one load of the same state document: the dashboard
// starts a pass on every reading, so an idle pass must cost about what a load costs (goal: at most
// 3 times). The pass must not call the driver at all; a call ends the run with an error.

#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/Autofix/AutofixCoordinator.h"
#include "CorvantaData/State/MetadataStore.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fmt/format.h>
#include <memory>
#include <stdexcept>

using namespace corvanta;

namespace {

constexpr int recordCount = 200;

// A record whose loop is over: settings, results, handled events and a full day of activity, but
// nothing in flight.
PullRequestAutomation idleRecord(int number, Date now) {
    PullRequestAutomation record("/home/ann/src/rocket", number,
                                 fmt::format("https://github.com/acme/rocket/pull/{}", number));
    record.autofixCI = true;
    record.autofixReviews = number % 2 == 0;
    record.autofixLocalReviews = number % 3 == 0;
    record.roundLimit = 3;
    record.roundsStarted = number % 4;
    record.loopResult = number % 5 == 0 ? FeedbackLoopResult::stopped : FeedbackLoopResult::finished;
    record.lastResult = "Success: selected feedback is clear";
    record.feedbackWorktreePath = fmt::format("/home/ann/wt/rocket-{}", number);
    for (int e = 0; e < 12; ++e)
        record.handledEvents.insert(fmt::format("check:{:040x}:build-{}", number * 31 + e, e));
    std::vector<FeedbackActivity> log;
    for (int a = 0; a < 30; ++a)
        log.push_back(FeedbackActivity::made(fmt::format("Round {} of the loop finished with a result", a),
                                             now.adding(-60.0 * a)));
    record.activityLog = log;
    if (record.needsRefresh())
        throw std::logic_error("an idle record needs a refresh");
    return record;
}

struct Document {
    corvanta::testing::TemporaryDirectory folder;
    std::string path = folder / "state.json";

    Document() {
        MetadataStore store(path);
        const Date now = Date::now().wholeSeconds();
        store.updatePersisting([&](AppMetadata& metadata) {
            for (int i = 0; i < recordCount; ++i) {
                auto record = idleRecord(1000 + i, now);
                metadata.pullRequestAutomation[PullRequestAutomation::key(record.url)] = record;
            }
        });
        if (store.load().pullRequestAutomation.size() != recordCount)
            throw std::runtime_error("the fixture lost records");
    }
};

Document& document() {
    static const auto instance = std::make_unique<Document>();
    return *instance;
}

// A driver that counts and refuses the first question of every step (each step of a pass begins by
// reading the pull request), so a record that is visited shows in the count.
AutofixDriver countingDriver(std::shared_ptr<std::atomic<int>> calls) {
    AutofixDriver driver;
    driver.summary = [calls](const PullRequestAutomation&, bool) -> std::optional<PullRequestSummary> {
        ++*calls;
        throw std::logic_error("the driver was asked");
    };
    return driver;
}

double secondsPerLoad(const MetadataStore& store, int loads) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < loads; ++i) {
        AppMetadata record = store.load();
        benchmark::DoNotOptimize(record);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / loads;
}

void BM_AutofixRefreshPassOverIdleRecords(benchmark::State& state) {
    MetadataStore store(document().path);
    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto driver = countingDriver(calls);
    AutofixCoordinator coordinator;
    coordinator.refresh(store, driver); // the document is read once, as at any launch
    for (auto _ : state)
        coordinator.refresh(store, driver);
    if (*calls != 0) {
        state.SkipWithError("the pass asked the driver about an idle record");
        return;
    }
    // The goal as a figure: how many loads of the same document one pass costs.
    const auto start = std::chrono::steady_clock::now();
    constexpr int passes = 50;
    for (int i = 0; i < passes; ++i)
        coordinator.refresh(store, driver);
    const double perPass =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / passes;
    state.counters["loadsPerPass"] = perPass / secondsPerLoad(store, passes);
}
BENCHMARK(BM_AutofixRefreshPassOverIdleRecords)->Unit(benchmark::kMicrosecond);

void BM_MetadataStoreLoadOfTheSameDocument(benchmark::State& state) {
    MetadataStore store(document().path);
    for (auto _ : state) {
        AppMetadata record = store.load();
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_MetadataStoreLoadOfTheSameDocument)->Unit(benchmark::kMicrosecond);

} // namespace
