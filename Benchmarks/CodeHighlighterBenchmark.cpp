// Highlighting a 10,000-line C++ file and a 10,000-line Python file. The whole-document highlight (what
// the editor runs after every edit) should stay within twice the bare tree-sitter parse of the same text
// and under 50 ms. The line-by-line runs show what the diff view pays per line, with the line cache cold
// and warm.

#include "CorvantaUI/Highlighting/CodeHighlighter.h"
#include "CorvantaUI/Highlighting/Utf16Text.h"

#include <TreeSitterGrammars.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

using namespace corvanta;

namespace {

constexpr int lineCount = 10'000;

// Lines of a realistic C++ source: a block of small functions, each repeat with its own names, so
// about a third of the lines differ between repeats and the rest (braces, blank lines) recur.
std::string cppSource() {
    std::string text = "#include <string>\n#include <vector>\n\nnamespace app {\n\n";
    int lines = 5;
    for (int n = 0; lines < lineCount; ++n) {
        text += fmt::format("// Sums the values above a limit ({0}).\n"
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
    return text + "} // namespace app\n";
}

std::string pythonSource() {
    std::string text = "import os\nimport sys\n\n";
    int lines = 3;
    for (int n = 0; lines < lineCount; ++n) {
        text += fmt::format("# Sums the values above a limit ({0}).\n"
                            "def sum_above_{0}(values, limit=0):\n"
                            "    total = 0\n"
                            "    for value in values:\n"
                            "        if value > limit and value != {0}:\n"
                            "            total += value * 2\n"
                            "    return total\n"
                            "\n"
                            "NAME_{0} = \"item-{0}\"\n"
                            "\n",
                            n);
        lines += 10;
    }
    return text;
}

struct Source {
    std::string utf8;
    std::u16string utf16;
    std::vector<std::string> lines;
};

const Source& source(SyntaxLanguage language) {
    static const auto make = [](std::string text) {
        Source made{text, Utf16Text::fromUtf8(text).units, {}};
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            made.lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return made;
    };
    static const Source cpp = make(cppSource());
    static const Source python = make(pythonSource());
    return language == SyntaxLanguage::cpp ? cpp : python;
}

SyntaxLanguage languageOf(const benchmark::State& state) {
    return state.range(0) == 0 ? SyntaxLanguage::cpp : SyntaxLanguage::python;
}

void label(benchmark::State& state) {
    auto& text = source(languageOf(state));
    state.SetLabel(fmt::format("{} {} lines", languageOf(state) == SyntaxLanguage::cpp ? "C++" : "Python",
                               text.lines.size()));
}

// Only the parse, with nothing classified: the floor for the whole-document highlight.
void BM_BareParse(benchmark::State& state) {
    auto& text = source(languageOf(state));
    auto* language = languageOf(state) == SyntaxLanguage::cpp ? tree_sitter_cpp() : tree_sitter_python();
    for (auto _ : state) {
        auto* parser = ts_parser_new();
        ts_parser_set_language(parser, language);
        auto* tree = ts_parser_parse_string_encoding(
            parser, nullptr, reinterpret_cast<const char*>(text.utf16.data()),
            static_cast<std::uint32_t>(text.utf16.size() * 2), TSInputEncodingUTF16LE);
        benchmark::DoNotOptimize(tree);
        ts_tree_delete(tree);
        ts_parser_delete(parser);
    }
    label(state);
}

void BM_DocumentRanges(benchmark::State& state) {
    auto& text = source(languageOf(state));
    CodeHighlighter::documentRanges(u"x", languageOf(state)); // the grammar table is built once per process
    std::size_t ranges = 0;
    for (auto _ : state) {
        auto result = CodeHighlighter::documentRanges(text.utf16, languageOf(state));
        ranges = result.size();
        benchmark::DoNotOptimize(result);
    }
    label(state);
    state.counters["ranges"] = static_cast<double>(ranges);
}

// Empties the line cache the only way it empties: by filling it to its limit with other lines.
void emptyLineCache() {
    std::size_t serial = 0;
    while (CodeHighlighter::cachedLineCount() != 1)
        CodeHighlighter::tokens("filler " + std::to_string(serial++), SyntaxLanguage::generic);
}

void BM_LineTokensCold(benchmark::State& state) {
    auto& text = source(languageOf(state));
    for (auto _ : state) {
        state.PauseTiming();
        emptyLineCache();
        state.ResumeTiming();
        for (auto& line : text.lines)
            benchmark::DoNotOptimize(CodeHighlighter::tokens(line, languageOf(state)));
    }
    label(state);
}

void BM_LineTokensCached(benchmark::State& state) {
    auto& text = source(languageOf(state));
    for (auto& line : text.lines)
        CodeHighlighter::tokens(line, languageOf(state));
    for (auto _ : state)
        for (auto& line : text.lines)
            benchmark::DoNotOptimize(CodeHighlighter::tokens(line, languageOf(state)));
    label(state);
    state.counters["cachedLines"] = static_cast<double>(CodeHighlighter::cachedLineCount());
}

} // namespace

BENCHMARK(BM_BareParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentRanges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineTokensCold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineTokensCached)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
