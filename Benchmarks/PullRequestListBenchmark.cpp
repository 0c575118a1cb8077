// One page of the pull-request list: 25 rows of pull requests with checks, badges, branch and author,
// built and laid out in a window at a list's width. Beside it, the floor: 25 bare labels with the same
// titles, branches and authors, laid out the same way. Goal: at most four times the floor and under
// 16 ms a page.

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Foundation/LinkOpener.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "PRFeature/Views/PullRequestHeaderRow.h"
#include "PRFeature/Views/PullRequestListView.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdlib.h>
#include <string>
#include <vector>

using namespace corvanta;

namespace {

constexpr int rowCount = 25;
constexpr int width = 640;
constexpr int height = rowCount * (PullRequestHeaderRow::rowHeight + 1) + 60;

QApplication& application() {
    static int argc = 1;
    static char name[] = "PullRequestListBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* made = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *made;
}

std::vector<PullRequestSummary> page() {
    std::vector<PullRequestSummary> summaries;
    const char* states[] = {"OPEN", "OPEN", "MERGED", "CLOSED", "OPEN"};
    const char* checks[] = {"SUCCESS", "FAILURE", "PENDING", "", "SUCCESS"};
    for (int index = 0; index < rowCount; ++index) {
        PullRequestSummary summary;
        summary.number = 1000 + index;
        summary.title = "Teach the parser about tabs in pasted paragraphs, part " + std::to_string(index);
        summary.url = "https://github.com/acme/widgets/pull/" + std::to_string(summary.number);
        summary.headBranch = "feature/parser-tabs-" + std::to_string(index);
        summary.state = states[index % 5];
        summary.isDraft = index % 7 == 0;
        summary.checks = checks[index % 5];
        summary.reviewDecision = index % 3 == 0 ? "APPROVED" : "REVIEW_REQUIRED";
        summary.mergeable = index % 2 == 0 ? "MERGEABLE" : "CONFLICTING";
        summary.hasAutomerge = index % 4 == 0;
        summary.author = index % 6 == 0 ? "coderabbitai[bot]" : "octocat";
        summaries.push_back(summary);
    }
    return summaries;
}

// Shows the window and runs every layout the showing asks for.
void layOut(QWidget& window) {
    window.resize(width, height);
    window.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Closes the window and lets the event loop deliver what it left behind, outside the measured time, as
// the application's loop would between two redraws; left queued, the events slow every later round.
void dispose(benchmark::State& state, std::unique_ptr<QWidget>& window) {
    state.PauseTiming();
    window.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    state.ResumeTiming();
}

struct Rig {
    InMemoryUserDefaults defaults;
    ErrorLog log;
    LinkOpener links{defaults, log,
                     DesktopActions{[] { return false; }, [](const QUrl&) {},
                                    [](const std::string&, const std::vector<std::string>&) {}}};
    std::vector<PullRequestSummary> summaries = page();
    std::int64_t pageIndex = 0;
};

void PullRequestListPage(benchmark::State& state) {
    application();
    Rig rig;
    for (auto _ : state) {
        auto window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        PullRequestListView::Inputs inputs;
        inputs.summaries = rig.summaries;
        inputs.stackDepth = [](const PullRequestSummary&) { return 1; };
        inputs.onSelect = [](const PullRequestSummary&) {};
        inputs.page = {[&rig] { return rig.pageIndex; },
                       [&rig](std::int64_t value) { rig.pageIndex = value; }};
        auto* list = new PullRequestListView(std::move(inputs), {&rig.defaults, &rig.links});
        column->addWidget(list);
        layOut(*window);
        if (list->realizedRowCount() != rowCount)
            state.SkipWithError("not every row of the page was built");
        benchmark::DoNotOptimize(list);
        dispose(state, window);
    }
}
BENCHMARK(PullRequestListPage)->Unit(benchmark::kMillisecond);

void BareLabelsPage(benchmark::State& state) {
    application();
    Rig rig;
    for (auto _ : state) {
        auto window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const auto& summary : rig.summaries) {
            auto* row = new QWidget;
            auto* lines = new QVBoxLayout(row);
            auto* title = new QLabel(QStringLiteral("#%1 ").arg(summary.number) +
                                     QString::fromStdString(summary.title));
            title->setTextFormat(Qt::PlainText);
            auto* caption = new QLabel(QString::fromStdString(summary.headBranch) + QStringLiteral(" · ") +
                                       QString::fromStdString(summary.author.value_or("")));
            caption->setTextFormat(Qt::PlainText);
            lines->addWidget(title);
            lines->addWidget(caption);
            column->addWidget(row);
        }
        layOut(*window);
        benchmark::DoNotOptimize(column);
        dispose(state, window);
    }
}
BENCHMARK(BareLabelsPage)->Unit(benchmark::kMillisecond);

} // namespace
