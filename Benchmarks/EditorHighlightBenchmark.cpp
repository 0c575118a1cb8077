// The main-thread time of one keystroke in a C++ file of 3,000 and of 30,000 lines in the highlighting
// editor: the edit, its re-parse and the recolouring it brings. Against it, the highlighter's
// `documentRanges` alone on the same text (as in CodeHighlighterBenchmark), the price of a parse of the
// whole file. Goal: a keystroke that does not grow with the file, at most 2 ms at 3,000 lines and at
// most 3 ms at 30,000. A long file is parsed on a worker: the settled keystroke adds the main thread's
// share of the wait for that parse (taking its tree, recolouring what it changed).

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Highlighting/CodeHighlighter.h"
#include "ReviewFeature/Editor/DocumentHighlighter.h"
#include "ReviewFeature/Editor/EditingTextView.h"
#include "ReviewFeature/Editor/HighlightingTextEditor.h"

#include <QApplication>
#include <QTextCursor>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <map>

using namespace corvanta;

namespace {

QApplication& application() {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "EditorHighlightBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv); // never destroyed: at exit it would outlive Qt's statics
    return *app;
}

// Small C++ functions with comments, strings and numbers, each repeat with its own names.
QString source(int lineCount) {
    static std::map<int, QString> texts;
    auto& text = texts[lineCount];
    if (text.isEmpty()) {
        std::string made = "#include <string>\n#include <vector>\n\nnamespace app {\n\n";
        int lines = 5;
        for (int n = 0; lines < lineCount - 1; ++n) {
            made += fmt::format("// Sums the values above a limit ({0}).\n"
                                "int sumAbove{0}(const std::vector<int>& values, int limit) {{\n"
                                "    int total = 0;\n"
                                "    for (auto value : values) {{\n"
                                "        if (value > limit && value != {0}) total += value * 2;\n"
                                "    }}\n"
                                "    return total;\n"
                                "}}\n"
                                "\n"
                                "std::string name{0}() {{ return \"item-{0}\"; }}\n"
                                "\n",
                                n);
            lines += 11;
        }
        text = QString::fromStdString(made + "} // namespace app\n");
    }
    return text;
}

void BM_DocumentRangesAlone(benchmark::State& state) {
    const QString text = source(static_cast<int>(state.range(0)));
    const std::u16string units(reinterpret_cast<const char16_t*>(text.utf16()),
                               static_cast<std::size_t>(text.size()));
    CodeHighlighter::documentRanges(u"x", SyntaxLanguage::cpp); // the grammar table is built once
    for (auto _ : state)
        benchmark::DoNotOptimize(CodeHighlighter::documentRanges(units, SyntaxLanguage::cpp));
    state.SetLabel(fmt::format("C++ {} lines", text.count(u'\n')));
}

// One typed character and its deletion in turn, in the middle of the file, in a shown editor; with
// `settled`, each keystroke also waits until the highlighter has settled.
void keystrokes(benchmark::State& state, bool settled) {
    application();
    InMemoryUserDefaults defaults;
    HighlightingTextEditor::Fields fields;
    fields.language = SyntaxLanguage::cpp;
    const QString text = source(static_cast<int>(state.range(0)));
    HighlightingTextEditor editor(text, fields, defaults);
    editor.resize(900, 700);
    editor.show();
    QCoreApplication::processEvents();
    EditingTextView& view = editor.textView();
    QTextCursor cursor(view.document());
    cursor.setPosition(static_cast<int>(text.size() / 2));
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            cursor.deletePreviousChar();
        else
            cursor.insertText(QStringLiteral("x"));
        typed = !typed;
        // A wait for a worker costs the main thread no time; what it does when the answer comes does.
        while (settled && !editor.highlighter().isSettled())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetLabel(fmt::format("C++ {} lines", view.blockCount()));
}

void BM_EditorKeystroke(benchmark::State& state) {
    keystrokes(state, false);
}

void BM_EditorKeystrokeSettled(benchmark::State& state) {
    keystrokes(state, true);
}

} // namespace

BENCHMARK(BM_DocumentRangesAlone)->Unit(benchmark::kMillisecond)->Arg(3000)->Arg(30000);
BENCHMARK(BM_EditorKeystroke)->Unit(benchmark::kMillisecond)->Arg(3000)->Arg(30000);
BENCHMARK(BM_EditorKeystrokeSettled)->Unit(benchmark::kMillisecond)->Arg(3000)->Arg(30000);
