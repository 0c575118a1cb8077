// Summary reads of the pull-request store from a state document with every cache at its cap: the
// sidebar asks once per row per draw, so a read must come from memory (goal: under 10 µs each).
// For scale, one copy of the whole record as the metadata store's load hands it out.

#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "MetadataStoreFixture.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace corvanta;
using corvanta::benchmarks::prose;
using corvanta::benchmarks::summary;

namespace {

// Builds one large metadata record, writes it to a temporary state file, and times reads from
// stores opened on that file. The file is made on first use and shared by the benchmarks, which
// get to it before their timed loops so that its cost stays out of the results. The pull-request
// stores get a GitHub client that reports no network and a clock stopped at the record's own time.
const std::string repository = "/home/ann/src/rocket";

// 40 listings of 30, 80 full summaries, conversations and thread sets, 80 branch summaries.
AppMetadata fullRecord(Date now) {
    AppMetadata m;
    for (int i = 0; i < 40; ++i) {
        std::vector<PullRequestSummary> rows;
        // Numbers run on from one listing to the next, 1000 to 1029 for the first and up to 2199
        // for the last, so no row repeats or meets the summaries numbered 0 to 79 below.
        for (int n = 0; n < 30; ++n)
            rows.push_back(summary(1000 + i * 30 + n, now.adding(-n)));
        // One key ties the listing, its etag and its fetch time together; the index in it keeps
        // the 40 listings from overwriting each other.
        auto key = fmt::format("list#{}-{}#open", repository, i);
        m.pullRequestListsCache[key] = CachedPullRequestList{rows, now.adding(-i)};
        m.etags[key] = fmt::format("W/\"{:032x}\"", i * 977u);
        m.fetchedAt[key] = now.adding(-i);
    }
    for (int i = 0; i < 80; ++i) {
        std::vector<ReviewComment> events;
        for (int e = 0; e < 15; ++e)
            events.push_back(ReviewComment{i * 100 + e, "coderabbitai[bot]", prose(e, 400), "COMMENTED",
                                           fmt::format("PRR_{}", e), "Bot", fmt::format("{:040x}", e), now});
        // Keys come from the store's own functions, so the entries sit where its reads look for
        // them.
        m.conversationCache[PullRequestStore::conversationKey(repository, i)] =
            CachedConversation{prose(i, 1200), events, now.adding(-i)};
        m.enrichedSummaryCache[PullRequestStore::summaryKey(repository, i)] =
            CachedSummary{summary(i, now), now};
        m.fetchedAt[PullRequestStore::summaryKey(repository, i)] = now;
        std::vector<ReviewThread> threads;
        for (int t = 0; t < 8; ++t)
            threads.push_back(ReviewThread::make(
                fmt::format("PRRT_{}_{}", i, t), fmt::format("Sources/Module{}/File{}.cpp", t, i), 10 + t,
                t % 2 == 0,
                {ReviewThreadComment::make("octocat", prose(t, 300), "c1", "User"),
                 ReviewThreadComment::make("coderabbitai", prose(t + 1, 300), "c2", "Bot")}));
        m.threadsCache[AppMetadata::threadsKey(repository, i)] = CachedThreads{threads, now.adding(-i)};
        // The branch benchmark asks for these same names, feature/0 to feature/79.
        m.pullRequestCache[PullRequestStore::branchKey(repository, fmt::format("feature/{}", i))] =
            summary(i, now);
    }
    return m;
}

struct Document {
    corvanta::testing::TemporaryDirectory folder;
    // Initialised from folder, so it must stay declared after it.
    std::string path = folder / "state.json";
    Date now = Date::now().wholeSeconds();

    Document() {
        MetadataStore store(path);
        AppMetadata record = fullRecord(now);
        store.updatePersisting([&](AppMetadata& m) { m = record; });
        // Reads the record back, since fewer than 80 summaries would leave the timed loops asking
        // for entries that are gone.
        if (store.load().enrichedSummaryCache.size() != 80)
            throw std::runtime_error("the fixture was trimmed");
    }
};

Document& document() {
    static const auto instance = std::make_unique<Document>();
    return *instance;
}

// Offline: a read that tried to fetch would throw and end the run. Without a probe the store reads
// the machine's power supply, as the application does.
PullRequestStore offlineStore(const Document& doc, std::function<bool()> onBattery) {
    GitHubClient github(std::make_shared<FoundationProcessRunner>(), [] { return false; });
    // The clock holds a reference to the document, which must outlive the store. It returns the
    // time the summaries were stamped with, so they don't age however long the run takes.
    return PullRequestStore(github, MetadataStore(doc.path), std::move(onBattery),
                            [&doc] { return doc.now; });
}

std::function<bool()> onMains() {
    return [] { return false; };
}

void BM_PullRequestStoreSummaryReads(benchmark::State& state) {
    Document& doc = document();
    // Argument 0 gives a fixed answer of not on battery; argument 1 passes an empty function,
    // which selects the store's own probe.
    auto store = offlineStore(doc, state.range(0) ? std::function<bool()>{} : onMains());
    constexpr int reads = 1000;
    for (auto _ : state) {
        for (int i = 0; i < reads; ++i) {
            // The remainder keeps to the 80 stored numbers: read 85 asks for number 5 again.
            auto found = store.summary(repository, i % 80, PullRequestStore::backgroundInterval);
            if (!found)
                throw std::runtime_error("a cached summary is missing");
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(state.iterations() * reads);
    // The inverted rate is seconds per read: 1,000,000 reads in 2 s are 500,000 a second, shown as
    // 2 µs.
    state.counters["perRead"] = benchmark::Counter(static_cast<double>(state.iterations() * reads),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Argument 1: the default power-supply probe.
BENCHMARK(BM_PullRequestStoreSummaryReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PullRequestStoreBranchSummaryReads(benchmark::State& state) {
    Document& doc = document();
    auto store = offlineStore(doc, onMains());
    constexpr int reads = 1000;
    for (auto _ : state) {
        // Formatting the branch name is inside the timed loop and counts towards each read.
        for (int i = 0; i < reads; ++i)
            benchmark::DoNotOptimize(store.branchSummary(repository, fmt::format("feature/{}", i % 80)));
    }
    state.counters["perRead"] = benchmark::Counter(static_cast<double>(state.iterations() * reads),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PullRequestStoreBranchSummaryReads)->Unit(benchmark::kMillisecond);

void BM_MetadataStoreLoadCopy(benchmark::State& state) {
    Document& doc = document();
    MetadataStore store(doc.path);
    for (auto _ : state) {
        // The record goes out of scope within the iteration, so destroying it is timed along with
        // the load.
        AppMetadata record = store.load();
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_MetadataStoreLoadCopy)->Unit(benchmark::kMicrosecond);

} // namespace
