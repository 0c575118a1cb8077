// Measuring 200 hunks of 40 lines each at one width, as the review file list does when it stacks the
// hunk views: each hunk's styled text filled into its measurer's document and laid out. Against it,
// the same characters laid out in one plain QTextDocument at the same width. The goal is at most 2×.
// Building the styled texts (highlighting from a warm cache, bands, gutters) is timed on its own.

#include "ReviewFeature/Diff/DiffFileView.h"
#include "ReviewFeature/Diff/HunkMeasurer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontDatabase>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace corvanta;

namespace {

constexpr int hunkCount = 200;
constexpr int linesPerHunk = 40;
constexpr qreal width = 900;

QApplication& application() {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "DiffHunkLayoutBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv); // never destroyed: at exit it would outlive Qt's statics
    return *app;
}

QFont codeFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12);
    return font;
}

std::vector<DiffHunk> hunks() {
    const char* bodies[] = {
        "    let value = compute(first, second, third)",
        "    if value.isEmpty { return nil }\t",
        "    // keep the order: the caller relies on it  ",
        "    for item in items { total += item.count }",
        "",
        "    result.append(entry) // a longer line that goes on past the width of a narrow "
        "review column and wraps there"};
    std::vector<DiffHunk> result;
    for (int hunk = 0; hunk < hunkCount; ++hunk) {
        DiffHunk value{hunk * 50 + 1, hunk * 50 + 1, {}};
        for (int line = 0; line < linesPerHunk; ++line) {
            auto kind = line % 5 == 1 ? DiffLine::Kind::deletion
                                      : (line % 5 == 2 ? DiffLine::Kind::addition : DiffLine::Kind::context);
            value.lines.push_back({kind, std::string(bodies[(line + hunk) % 6]) + std::to_string(line)});
        }
        result.push_back(std::move(value));
    }
    return result;
}

DiffFileView fileView() {
    DiffFileView view;
    view.file = DiffFile("Sources/Model.swift", hunks());
    view.codeFont = codeFont();
    view.palette = QGuiApplication::palette();
    view.findRanges = [](const QString& line) { return DiffFind::findRanges(line, "value"); };
    return view;
}

std::vector<StyledText> hunkTexts(const DiffFileView& view) {
    std::vector<StyledText> texts;
    for (std::size_t index = 0; index < view.file.hunks.size(); ++index)
        texts.push_back(
            view.hunkText(static_cast<std::int64_t>(index), DiffFileView::numbered(view.file.hunks[index])));
    return texts;
}

void DiffHunkMeasuring(benchmark::State& state) {
    application();
    auto view = fileView();
    auto texts = hunkTexts(view);
    const qreal gutter = view.gutterWidth();
    for (auto _ : state) {
        qreal total = 0;
        for (const auto& text : texts) {
            HunkMeasurer measurer;
            total += measurer.height(text, view.codeFont, gutter, width).value_or(0);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(DiffHunkMeasuring)->Unit(benchmark::kMillisecond);

void PlainDocumentLayout(benchmark::State& state) {
    application();
    auto view = fileView();
    QString plain;
    for (const auto& text : hunkTexts(view))
        plain += text.plainText() + u'\n';
    for (auto _ : state) {
        QTextDocument document;
        document.setDefaultFont(view.codeFont);
        document.setDocumentMargin(0);
        document.setPlainText(plain);
        document.setTextWidth(width);
        benchmark::DoNotOptimize(document.documentLayout()->documentSize().height());
    }
}
BENCHMARK(PlainDocumentLayout)->Unit(benchmark::kMillisecond);

void DiffHunkTextBuilding(benchmark::State& state) {
    application();
    auto view = fileView();
    hunkTexts(view); // warm the highlighter's line cache, as a rebuild of a shown file finds it
    for (auto _ : state)
        benchmark::DoNotOptimize(hunkTexts(view));
}
BENCHMARK(DiffHunkTextBuilding)->Unit(benchmark::kMillisecond);

} // namespace
