// Parsing a large diff must take less time than git takes to print it. The set-up makes a scratch
// repository with many files, rewrites a quarter of their lines and commits again; the diff between
// the two commits is about 200,000 lines.

#include "../Tests/TestSupport/ScratchGit.h"
#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaDomain/Diffs/DiffParser.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <memory>
#include <random>
#include <stdexcept>

using namespace corvanta;

namespace {

constexpr int fileCount = 200;
constexpr int linesPerFile = 800;

const std::vector<std::string> diffArguments = {"diff", "--no-color", "--no-ext-diff", "HEAD~1", "HEAD"};

struct LargeDiff {
    corvanta::testing::TemporaryDirectory repository;
    std::string text;
    std::size_t lineCount = 0;
    double gitSeconds = 0; // the fastest of several runs of git printing the diff

    LargeDiff() {
        const std::string root = repository.string();
        corvanta::testing::git(root, {"init", "-q"});
        std::mt19937 random(42);
        auto codeLine = [&](int file, int line) {
            return fmt::format("    let value{}_{} = compute({}, \"{}\") + {};", file, line, random() % 1000,
                               random() % 100000, random() % 97);
        };
        auto writeFiles = [&](bool rewrite) {
            for (int file = 0; file < fileCount; ++file) {
                std::string content = fmt::format("// module {}\n", file);
                for (int line = 0; line < linesPerFile; ++line) {
                    const bool changed = rewrite && line % 4 == 1;
                    content += changed ? codeLine(file, line) + " // revised" : codeLine(file, line);
                    content += '\n';
                }
                corvanta::testing::writeFile(repository / fmt::format("module{:03}.swift", file), content);
            }
        };
        // The same seed for both rounds, so unchanged lines read the same.
        writeFiles(false);
        corvanta::testing::git(root, {"add", "-A"});
        corvanta::testing::git(root, {"commit", "-q", "-m", "first"});
        random.seed(42);
        writeFiles(true);
        corvanta::testing::git(root, {"commit", "-q", "-a", "-m", "second"});

        gitSeconds = 1e9;
        for (int run = 0; run < 5; ++run) {
            auto start = std::chrono::steady_clock::now();
            text = corvanta::testing::git(root, diffArguments);
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            gitSeconds = std::min(gitSeconds, took.count());
        }
        for (char c : text)
            lineCount += c == '\n';
    }
};

const LargeDiff& largeDiff() {
    static const auto diff = std::make_unique<LargeDiff>();
    return *diff;
}

void BM_DiffParserParse(benchmark::State& state) {
    const LargeDiff& diff = largeDiff();
    double parseSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            auto files = DiffParser::parse(diff.text);
            benchmark::DoNotOptimize(files);
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        parseSeconds += took.count();
    }
    const double perParse = parseSeconds / static_cast<double>(state.iterations());
    state.counters["diffLines"] = static_cast<double>(diff.lineCount);
    state.counters["diffMB"] = static_cast<double>(diff.text.size()) / 1e6;
    state.counters["gitMs"] = diff.gitSeconds * 1e3;
    state.counters["parseMs"] = perParse * 1e3;
    // Below 1 means parsing is faster than git printing the diff.
    state.counters["parseToGitRatio"] = perParse / diff.gitSeconds;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(diff.text.size()));
}
BENCHMARK(BM_DiffParserParse)->Unit(benchmark::kMillisecond);

// git printing the same diff, measured the same way, for comparison.
void BM_GitDiff(benchmark::State& state) {
    const LargeDiff& diff = largeDiff();
    for (auto _ : state) {
        auto text = corvanta::testing::git(diff.repository.string(), diffArguments);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_GitDiff)->Unit(benchmark::kMillisecond);

} // namespace
