// The main-thread time of one keystroke in a 3,000-line C++ file in the highlighting editor: the edit,
// fresh document-wide ranges and the recolouring of every block. Against it, the highlighter's
// `documentRanges` alone on the same text (as in CodeHighlighterBenchmark). The goal is at most twice
// the bare ranges; compare the two lines of the report.

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Highlighting/CodeHighlighter.h"
#include "ReviewFeature/Editor/EditingTextView.h"
#include "ReviewFeature/Editor/HighlightingTextEditor.h"

#include <QApplication>
#include <QTextCursor>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>

using namespace corvanta;

namespace {

constexpr int lineCount = 3000;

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
const QString& source() {
    static const QString text = [] {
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
        return QString::fromStdString(made + "} // namespace app\n");
    }();
    return text;
}

void BM_DocumentRangesAlone(benchmark::State& state) {
    const QString& text = source();
    const std::u16string units(reinterpret_cast<const char16_t*>(text.utf16()),
                               static_cast<std::size_t>(text.size()));
    CodeHighlighter::documentRanges(u"x", SyntaxLanguage::cpp); // the grammar table is built once
    for (auto _ : state)
        benchmark::DoNotOptimize(CodeHighlighter::documentRanges(units, SyntaxLanguage::cpp));
    state.SetLabel(fmt::format("C++ {} lines", text.count(u'\n')));
}

// One typed character and its deletion in turn, in the middle of the file, in a shown editor.
void BM_EditorKeystroke(benchmark::State& state) {
    application();
    InMemoryUserDefaults defaults;
    HighlightingTextEditor::Fields fields;
    fields.language = SyntaxLanguage::cpp;
    HighlightingTextEditor editor(source(), fields, defaults);
    editor.resize(900, 700);
    editor.show();
    QCoreApplication::processEvents();
    EditingTextView& view = editor.textView();
    QTextCursor cursor(view.document());
    cursor.setPosition(static_cast<int>(source().size() / 2));
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            cursor.deletePreviousChar();
        else
            cursor.insertText(QStringLiteral("x"));
        typed = !typed;
    }
    state.SetLabel(fmt::format("C++ {} lines", view.blockCount()));
}

} // namespace

BENCHMARK(BM_DocumentRangesAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorKeystroke)->Unit(benchmark::kMillisecond);
