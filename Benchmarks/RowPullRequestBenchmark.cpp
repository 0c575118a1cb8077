// The pull request of every sidebar row, as the list asks for it at each draw: 200 rows over a state
// document with every cache at its cap, 80 of them known to the branch cache and 40 also in the
// model's own map. Beside it, the same lookups done bare in an already decoded record, the floor the
// model's answer can approach. Goal: under 0.5 ms per 200 rows.

#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/PullRequests/MetadataSnapshots.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "MetadataStoreFixture.h"
#include "RefusingRunner.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdexcept>
#include <stdlib.h>

using namespace corvanta;

namespace {

// Two benchmarks share one fixture, built on first use: a state document in a temporary folder, a
// dashboard model over it and 200 worktree items. One asks the model for the pull request of each
// item; the other takes a record from the model's store and does the map lookups by hand, so the
// gap between them is what the model adds. The lookups by hand go by repository path and branch,
// so those strings in the items have to match the keys in the record.
const std::string repository = "/home/ann/src/rocket";
constexpr int rowCount = 200;

// The platform is set before the constructor runs, because QApplication picks its platform plugin
// there. The arguments are static because Qt keeps using argc and argv for as long as the
// application object lives.
QApplication& application() {
    static int argc = 1;
    static char name[] = "RowPullRequestBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* made = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *made;
}
// The order of the members matters: the model's environment holds plain pointers to the status and
// the error log, so both are declared before the model and destroyed after it.
struct Rows {
    testing::TemporaryDirectory folder;
    WorkspacePaths paths = WorkspacePaths::make("bench", folder / "shared", folder / "sandbox",
                                                folder / "state.json", folder / "app");
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<ProcessRunner> refusing = std::make_shared<RefusingRunner>();
    ErrorLog errors;
    std::unique_ptr<ServiceStatus> status;
    std::unique_ptr<DashboardModel> model;
    std::vector<WorktreeItem> items;

    Rows() {
        application();
        MetadataStore store(paths.metadataFile);
        auto record = benchmarks::fullRecord();
        store.updatePersisting([&](AppMetadata& m) { m = record; });
        // Reads the document back through the store: had any of the 80 branch entries been dropped
        // on the way, the timings would be for a smaller cache than intended.
        if (store.load().pullRequestCache.size() != 80)
            throw std::runtime_error("the fixture was trimmed");

        QuoltClient quolt(refusing, SandvaultLauncher{"bench"}, false);
        // Git and GitHub commands go to the refusing runner, which answers status 1 with empty
        // output, so no process start can slip into the timings.
        SessionService service(paths, GitClient(refusing, [] { return true; }), quolt,
                               GitHubClient(refusing, [] { return true; }), TranscriptReader{},
                               EventSpool{paths.eventsDirectory()}, store,
                               std::vector<std::shared_ptr<const AgentRunner>>{}, refusing, std::nullopt,
                               FoundationModelClient{}, silentLaunchReporter, defaults);
        status = std::make_unique<ServiceStatus>(errors, ServiceStatus::systemClock());
        DashboardEnvironment environment;
        environment.defaults = defaults;
        environment.errorLog = &errors;
        environment.serviceStatus = status.get();
        environment.isOnline = [] { return false; };
        model = std::make_unique<DashboardModel>(service, store, GitHubClient(refusing),
                                                 LaunchProgress::make(), environment);

        std::map<std::string, std::optional<PullRequestSummary>> shown;
        for (int i = 0; i < rowCount; ++i) {
            WorktreeItem item;
            auto branch = fmt::format("feature/{}", i);
            item.worktree = Worktree{"rocket", repository, branch, fmt::format("/home/ann/wt/{}", i), false};
            items.push_back(item);
            // Rows 0 to 39 get an entry in the model's own map; from row 40 on, the model has to
            // look elsewhere.
            if (i < 40)
                shown[PullRequestStore::branchKey(repository, branch)] = benchmarks::summary(i, Date::now());
        }
        model->setBranchPullRequests(std::move(shown));
        model->setQueuedNumbers({{repository, {3, 7, 11}}});
    }
};

Rows& rows() {
    static const auto instance = std::make_unique<Rows>();
    return *instance;
}

void BM_PullRequestForEveryRow(benchmark::State& state) {
    auto& fixture = rows();
    int found = 0;
    for (auto _ : state) {
        for (const auto& item : fixture.items) {
            auto summary = fixture.model->pullRequest(item);
            found += summary.has_value();
            benchmark::DoNotOptimize(summary);
        }
    }
    state.counters["rows"] = rowCount;
    // The count runs over all iterations, so it is divided back to one pass: 80,000 found in 1,000
    // iterations gives 80 rows shown.
    state.counters["shown"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PullRequestForEveryRow)->Unit(benchmark::kMicrosecond);

// The branch, full-summary and thread lookups of each row in a record already in hand, with the
// summary copied once: what remains when nothing is checked against the document on disk.
void BM_BareLookupsForEveryRow(benchmark::State& state) {
    auto& fixture = rows();
    // Taken once, outside the timed loop, and held to the end, since the summary pointers below
    // point into it.
    auto record = MetadataSnapshots::current(fixture.model->store());
    for (auto _ : state) {
        for (const auto& item : fixture.items) {
            const auto& path = item.worktree.repositoryPath;
            auto cached =
                record->pullRequestCache.find(PullRequestStore::branchKey(path, item.worktree.branch));
            if (cached == record->pullRequestCache.end())
                continue;
            // Stays a pointer until the source is settled, so a row with a full summary does not
            // pay for copying the branch one too.
            const PullRequestSummary* summary = &cached->second;
            auto full =
                record->enrichedSummaryCache.find(PullRequestStore::summaryKey(path, summary->number));
            if (full != record->enrichedSummaryCache.end())
                summary = &full->second.summary;
            auto copy = *summary;
            // The thread count goes into the copy, not the record. A row without a threads entry
            // keeps the summary's own number, while an entry with an empty list sets it to 0.
            auto threads = record->threadsCache.find(AppMetadata::threadsKey(path, copy.number));
            if (threads != record->threadsCache.end())
                copy.unresolvedComments = static_cast<std::int64_t>(threads->second.threads.size());
            benchmark::DoNotOptimize(copy);
        }
    }
    state.counters["rows"] = rowCount;
}
BENCHMARK(BM_BareLookupsForEveryRow)->Unit(benchmark::kMicrosecond);

} // namespace
