// The feedback control's redraw after a change of "pullRequestCacheGeneration" with 200 automation
// records stored, main-thread time, against loading the state document alone. The redraw reads the
// record several times (face, help, failed-push watch), each through the store's cached record. The
// goal is at most 2× the load.

#include "CorvantaData/Autofix/FeedbackCollector.h"
#include "CorvantaData/Feedback/FeedbackState.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "FeedbackFeature/Control/FeedbackControl.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fmt/format.h>

using namespace corvanta;

namespace {

constexpr int recordCount = 200;

QApplication& application() {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "FeedbackControlRedrawBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv); // never destroyed: at exit it would outlive Qt's statics
    return *app;
}

// A state document holding the records, one of them the control's worktree's.
struct StoredRecords {
    QTemporaryDir folder;
    MetadataStore store{(folder.path() + QStringLiteral("/metadata.json")).toStdString()};
    std::string repository = "/home/ann/src/rocket";
    std::string worktree = "/home/ann/wt/rocket/topic";

    StoredRecords() {
        store.updatePersisting([&](AppMetadata& metadata) {
            for (int i = 0; i < recordCount; ++i) {
                const auto url = fmt::format("https://github.com/acme/rocket/pull/{}", i + 1);
                PullRequestAutomation record(repository, i + 1, url);
                record.autofixLocalReviews = true;
                record.isAutomatic = i % 2 == 0;
                record.pending = fmt::format("Waiting for checks on round {}", i);
                metadata.pullRequestAutomation[PullRequestAutomation::key(url)] = record;
            }
            PullRequestAutomation local(repository, 0, "local:" + worktree);
            local.localWorktreePath = worktree;
            local.autofixLocalReviews = true;
            metadata.pullRequestAutomation[PullRequestAutomation::key(local.url)] = local;
        });
    }

    FeedbackControlOperations operations() const {
        FeedbackState records{store, std::make_shared<FeedbackCollector>(),
                              [](const std::string&) { return AgentKind::claudeCode; }};
        FeedbackControlOperations made;
        made.feedbackState = [records](const std::string& repositoryPath,
                                       const std::optional<std::string>& worktreePath,
                                       const std::optional<PullRequestSummary>& summary) {
            return records.feedbackState(repositoryPath, worktreePath, summary);
        };
        made.currentFeedback = [records](const PullRequestAutomation& record) {
            return records.currentFeedback(record);
        };
        return made;
    }
};

void BM_LoadStateDocument(benchmark::State& state) {
    StoredRecords stored;
    stored.store.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(stored.store.load());
}
BENCHMARK(BM_LoadStateDocument)->Unit(benchmark::kMicrosecond);

void BM_RedrawAfterCounterChange(benchmark::State& state) {
    application();
    StoredRecords stored;
    InMemoryUserDefaults defaults;
    ObservableDefaults observed(defaults);
    FeedbackControlInputs inputs;
    inputs.repositoryPath = stored.repository;
    inputs.worktreePath = stored.worktree;
    inputs.localOnly = true;
    FeedbackControl control(stored.operations(), inputs, observed);
    std::int64_t redraws = 0;
    QObject::connect(&control, &FeedbackControl::changed, [&] { ++redraws; });
    // The counter's change redraws the control at once, on this thread.
    for (auto _ : state)
        UtilityTabTarget::pullRequestCacheChanged(defaults);
    // One redraw per change, or the loop measured nothing.
    state.counters["redrawsPerChange"] =
        static_cast<double>(redraws) / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(control.currentActivity());
}
BENCHMARK(BM_RedrawAfterCounterChange)->Unit(benchmark::kMicrosecond);

} // namespace
