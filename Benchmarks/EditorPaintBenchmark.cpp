// The paint of one 60-line viewport in the middle of a 10,000-line file: the editor's text view with
// its line numbers, whitespace marks and column guides, against a bare QPlainTextEdit showing the same
// text at the same text width. The goal is at most 1.5 times the bare paint.

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "ReviewFeature/Editor/EditingTextView.h"
#include "ReviewFeature/Editor/LineNumberRuler.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <memory>

using namespace corvanta;

namespace {

constexpr int lineCount = 10000;
constexpr int visibleLines = 60;
constexpr int textWidth = 900;

QApplication& application() {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "EditorPaintBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv); // never destroyed: at exit it would outlive Qt's statics
    return *app;
}

// C++-like source: nested indentation by spaces and tabs, code, comments and blank lines.
const QString& source() {
    static const QString text = [] {
        QString out;
        const char* bodies[] = {"auto value = compute(first, second, third);",
                                "if (value.empty()) return std::nullopt;",
                                "// keep the order: the caller relies on it",
                                "for (const auto& item : items) total += item.size();",
                                "",
                                "result.push_back(std::move(entry));"};
        for (int line = 0; line < lineCount; ++line) {
            const int depth = line % 4;
            out += line % 7 == 0 ? QString(depth, QLatin1Char('\t')) : QString(depth * 4, QLatin1Char(' '));
            out += QLatin1String(bodies[line % 6]);
            out += QLatin1Char('\n');
        }
        return out;
    }();
    return text;
}

QFont codeFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11);
    return font;
}

// Sizes the view so that its viewport is `textWidth` wide and 60 lines tall, and scrolls to the middle.
void prepare(QPlainTextEdit& view, int extraWidth) {
    view.setFont(codeFont());
    view.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setTabStopDistance(4 * QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char(' ')));
    view.setPlainText(source());
    const int height = QFontMetrics(view.font()).lineSpacing() * visibleLines +
                       2 * static_cast<int>(view.document()->documentMargin()) + 2 * view.frameWidth();
    view.resize(textWidth + extraWidth + 2 * view.frameWidth(), height);
    view.show();
    QApplication::processEvents();
    view.verticalScrollBar()->setValue(lineCount / 2);
    QApplication::processEvents();
}

void paint(benchmark::State& state, QWidget& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        view.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BarePlainTextEdit(benchmark::State& state) {
    application();
    QPlainTextEdit view;
    prepare(view, 0);
    paint(state, view);
}
BENCHMARK(BarePlainTextEdit)->Unit(benchmark::kMicrosecond);

void EditorWithRulerAndMarks(benchmark::State& state) {
    application();
    InMemoryUserDefaults defaults;
    EditingTextView view;
    LineNumberRuler ruler(view, defaults);
    ruler.setChangedLines({lineCount / 2 + 3, lineCount / 2 + 4, lineCount / 2 + 20});
    prepare(view, ruler.pixelWidth());
    paint(state, view);
}
BENCHMARK(EditorWithRulerAndMarks)->Unit(benchmark::kMicrosecond);

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Both paints in turn within each iteration, timed on this thread's CPU clock, so that the load of a
// shared machine weighs on both alike; the ratio is the figure to hold against the goal.
void EditorToBareRatio(benchmark::State& state) {
    application();
    QPlainTextEdit bare;
    prepare(bare, 0);
    InMemoryUserDefaults defaults;
    EditingTextView view;
    LineNumberRuler ruler(view, defaults);
    ruler.setChangedLines({lineCount / 2 + 3, lineCount / 2 + 4, lineCount / 2 + 20});
    prepare(view, ruler.pixelWidth());
    QImage bareImage(bare.size(), QImage::Format_ARGB32_Premultiplied);
    QImage editorImage(view.size(), QImage::Format_ARGB32_Premultiplied);
    double bareSeconds = 0;
    double editorSeconds = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        {
            QPainter painter(&bareImage);
            bare.render(&painter);
        }
        const double middle = threadSeconds();
        {
            QPainter painter(&editorImage);
            view.render(&painter);
        }
        bareSeconds += middle - start;
        editorSeconds += threadSeconds() - middle;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["bare_us"] = bareSeconds / iterations * 1e6;
    state.counters["editor_us"] = editorSeconds / iterations * 1e6;
    state.counters["ratio"] = bareSeconds > 0 ? editorSeconds / bareSeconds : 0;
}
BENCHMARK(EditorToBareRatio)->Unit(benchmark::kMicrosecond);

} // namespace
