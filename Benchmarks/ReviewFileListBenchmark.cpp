// The first screen of the review file list: the list made over a diff and shown at 900 by 700, with
// the sections near the visible part built and laid out. A diff of 2,000 files against one of 10 files
// of the same shape; the goal is at most 3× (only the visible files may cost anything). The list's
// whole build, every section of the 2,000 made and laid out, is timed beside them for the record.

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "ReviewFeature/Diff/ReviewFileListView.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace corvanta;

namespace {

QApplication& application() {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "ReviewFileListBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv); // never destroyed: at exit it would outlive Qt's statics
    return *app;
}

std::vector<DiffFile> files(int count) {
    std::vector<DiffFile> made;
    made.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        std::vector<DiffHunk> hunks;
        for (int hunk = 0; hunk < 3; ++hunk) {
            DiffHunk value{hunk * 40 + 1, hunk * 40 + 1, {}};
            for (int line = 0; line < 12; ++line) {
                auto kind = line % 4 == 1
                                ? DiffLine::Kind::deletion
                                : (line % 4 == 2 ? DiffLine::Kind::addition : DiffLine::Kind::context);
                value.lines.push_back(
                    {kind, "    let value" + std::to_string(line) + " = compute(first, second)"});
            }
            hunks.push_back(std::move(value));
        }
        made.emplace_back("Sources/Module" + std::to_string(index % 40) + "/File" + std::to_string(index) +
                              ".swift",
                          std::move(hunks));
    }
    return made;
}

struct Screen {
    InMemoryUserDefaults defaults;
    ErrorLog log;
    ReviewModel model{"/nonexistent/worktree",
                      "app",
                      GitClient(std::make_shared<FoundationProcessRunner>(), [] { return true; }),
                      [] { return std::optional<std::string>(); },
                      [] { return std::optional<std::string>(); },
                      [] { return std::vector<ReviewThread>(); },
                      [](const std::string&, bool) {},
                      ReviewModel::Environment{&defaults, &log, nullptr}};
};

void firstScreen(benchmark::State& state) {
    application();
    Screen screen;
    screen.model.setFiles(files(static_cast<int>(state.range(0))));
    std::size_t built = 0;
    for (auto _ : state) {
        ReviewFileListView list(
            screen.model, nullptr, "/nonexistent/worktree",
            ReviewFileListView::Collaborators{&screen.defaults, nullptr, nullptr, {}, {}, {}, {}});
        list.resize(900, 700);
        list.show();
        list.settle();
        built = list.builtSectionCount();
        benchmark::DoNotOptimize(list.content()->height());
    }
    state.counters["built sections"] = static_cast<double>(built);
}
BENCHMARK(firstScreen)->Arg(10)->Arg(2000)->Unit(benchmark::kMillisecond);

// Every section built: scrolled through to the end, one screen at a time.
void wholeList(benchmark::State& state) {
    application();
    Screen screen;
    screen.model.setFiles(files(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        ReviewFileListView list(
            screen.model, nullptr, "/nonexistent/worktree",
            ReviewFileListView::Collaborators{&screen.defaults, nullptr, nullptr, {}, {}, {}, {}});
        list.resize(900, 700);
        list.show();
        list.settle();
        auto* bar = list.verticalScrollBar();
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + 700);
            list.settle();
        }
        benchmark::DoNotOptimize(list.builtSectionCount());
    }
}
BENCHMARK(wholeList)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
