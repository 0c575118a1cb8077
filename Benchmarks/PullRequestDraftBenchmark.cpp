// Main-thread time of one keystroke in the pull-request composer's title, with the state document of
// MetadataStoreFixture.h (every cache at its cap, about 3 MB) loaded: each keystroke stores the
// branch's draft. Against it, one bare write of the same number of bytes, and the keystroke followed
// by its write (the whole cost a keystroke puts on the draft worker). Goal: under 2 ms per keystroke
// on the main thread. Every case checks that the draft on disk after its last keystroke equals the
// composer.

#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "MetadataStoreFixture.h"
#include "PRFeature/Model/PullRequestsModel.h"
#include "RefusingRunner.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace corvanta;

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "PullRequestDraftBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* made = new QCoreApplication(argc, argv);
    return *made;
}
struct Tab {
    testing::TemporaryDirectory folder;
    WorkspacePaths paths = WorkspacePaths::make("bench", folder / "shared", folder / "sandbox",
                                                folder / "state.json", folder / "app");
    MetadataStore store{paths.metadataFile};
    std::shared_ptr<ProcessRunner> refusing = std::make_shared<RefusingRunner>();
    std::shared_ptr<PullRequestDraftWriter> drafts = std::make_shared<PullRequestDraftWriter>(store);
    std::shared_ptr<PullRequestsModel> model;
    std::size_t bytes = 0;

    Tab() {
        application();
        AppMetadata record = benchmarks::fullRecord();
        store.updatePersisting([&](AppMetadata& m) { m = record; });
        bytes = testing::readFile(paths.metadataFile).size();
        QuoltClient quolt(refusing, SandvaultLauncher{"bench"}, false);
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        SessionService service(paths, GitClient(refusing, [] { return true; }), quolt,
                               GitHubClient(refusing, [] { return true; }), TranscriptReader{},
                               EventSpool{paths.eventsDirectory()}, store,
                               std::vector<std::shared_ptr<const AgentRunner>>{}, refusing, std::nullopt,
                               FoundationModelClient{}, silentLaunchReporter, defaults);
        PullRequestsEnvironment environment;
        environment.defaults = defaults;
        environment.drafts = drafts;
        environment.isOnline = [] { return false; };
        model = PullRequestsModel::make(
            Repository{"rocket", "/home/ann/src/rocket", "acme/rocket"}, "feature/7", folder / "worktree",
            "main", {}, GitHubClient(refusing, [] { return false; }), service, store, environment);
    }

    // After the last keystroke the document holds exactly what the composer shows.
    void check(benchmark::State& state) {
        drafts->finish();
        auto stored = store.loadFromDisk().pullRequestDrafts;
        auto found = stored.find(*model->draftKey());
        PullRequestFormDraft shown{model->prTitle(), model->prBody(), model->prTemplate(), model->prLabels(),
                                   model->prIsDraft()};
        if (found == stored.end() || found->second != shown)
            state.SkipWithError("the draft on disk differs from the composer");
    }
};

void BM_ComposerKeystroke(benchmark::State& state) {
    Tab tab;
    std::string title = "Make the cache layer ";
    for (auto _ : state) {
        title += 'a';
        tab.model->setPrTitle(title);
    }
    tab.check(state); // after the timed loop
}
BENCHMARK(BM_ComposerKeystroke)->Unit(benchmark::kMicrosecond);

void BM_ComposerKeystrokeWritten(benchmark::State& state) {
    Tab tab;
    std::string title = "Make the cache layer ";
    for (auto _ : state) {
        title += 'a';
        tab.model->setPrTitle(title);
        tab.drafts->finish();
    }
    tab.check(state); // after the timed loop
}
BENCHMARK(BM_ComposerKeystrokeWritten)->Unit(benchmark::kMillisecond);

void BM_BareWriteOfTheDocumentsBytes(benchmark::State& state) {
    Tab tab;
    auto text = testing::readFile(tab.paths.metadataFile);
    auto copy = tab.folder / "copy.json";
    for (auto _ : state) {
        if (!fileio::writeAtomically(copy, text))
            state.SkipWithError("the copy could not be written");
    }
    state.counters["bytes"] = static_cast<double>(tab.bytes);
}
BENCHMARK(BM_BareWriteOfTheDocumentsBytes)->Unit(benchmark::kMillisecond);

} // namespace
