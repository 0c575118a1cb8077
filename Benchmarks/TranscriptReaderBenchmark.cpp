// Selecting a 20 MB conversation on the conversations page: the transcript is parsed on a worker, and
// the main thread only makes the reader from the parsed entries and lays out the rows at its end.
// The two halves are measured apart: "Parse" is the worker's share, "Select" the main thread's, whose
// goal is under 16 ms per selection.

#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/Agents/TranscriptReader.h"
#include "CorvantaDomain/Json/Json.h"
#include "SessionFeature/Conversations/TranscriptLogView.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <fstream>
#include <stdexcept>

using namespace corvanta;

namespace {

constexpr std::size_t transcriptSize = 20u << 20;

QApplication& application() {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "TranscriptReaderBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv); // never destroyed: at exit it would outlive Qt's statics
    return *app;
}

std::string prose(int seed, std::size_t length) {
    static const std::string words[] = {"the",   "check", "fails", "because", "**build**", "cache",  "is",
                                        "stale", "after", "merge", "of",      "`feature`", "branch", "é",
                                        "see",   "log",   "line",  "42",      "retry",     "review"};
    std::string text;
    for (int i = 0; text.size() < length; ++i)
        text += words[(seed * 7 + i * 13) % 20] + ((i % 11 == 10) ? "\n" : " ");
    return text;
}

// A Claude Code conversation of about 20 MB: user turns, assistant answers in Markdown and tool calls.
const std::string& transcriptPath() {
    static testing::TemporaryDirectory folder;
    static const std::string path = [] {
        auto file = folder / "conversation.jsonl";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        std::size_t written = 0;
        for (int turn = 0; written < transcriptSize; ++turn) {
            std::string line;
            if (turn % 3 == 0)
                line = R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":)" +
                       Json(prose(turn, 300)).dump() + "}]}}\n";
            else
                line =
                    R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":)" +
                    Json(prose(turn, 2500)).dump() +
                    R"(},{"type":"tool_use","id":"t","name":"Bash","input":{"command":"make test"}}]}})" +
                    "\n";
            out << line;
            written += line.size();
        }
        if (!out)
            throw std::runtime_error("cannot write " + file);
        return file;
    }();
    return path;
}

// The worker's share: reading and parsing the whole file.
void Parse(benchmark::State& state) {
    const auto& path = transcriptPath();
    std::size_t count = 0;
    for (auto _ : state) {
        auto entries = TranscriptReader{}.entries(path);
        count = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["entries"] = static_cast<double>(count);
}

// The main thread's share: the reader made from the parsed entries, shown and scrolled to its end.
void Select(benchmark::State& state) {
    application();
    const auto parsed = TranscriptReader{}.entries(transcriptPath());
    QWidget host;
    host.resize(900, 700);
    host.show();
    for (auto _ : state) {
        state.PauseTiming();
        auto entries = parsed;
        state.ResumeTiming();
        auto* view = new TranscriptLogView(std::move(entries), nullptr, &host);
        view->resize(900, 500);
        view->show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(view->verticalScrollBar()->value());
        state.counters["rows"] = static_cast<double>(view->builtCount());
        state.PauseTiming();
        delete view;
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(parsed.size());
}

BENCHMARK(Parse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Select)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
