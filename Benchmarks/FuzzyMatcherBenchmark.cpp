// One keystroke in the file finder ranks every path of a worktree; a large worktree has about
// 100,000 files, and the ranking must fit well inside one 16 ms frame.

#include "CorvantaDomain/Text/FuzzyMatcher.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <vector>

using namespace corvanta;

namespace {

// Paths shaped like a real source tree: nested folders, camel-case and snake-case file names,
// the usual extensions, and a few names outside ASCII.
std::vector<std::string> makePaths(std::size_t count) {
    const char* roots[] = {"Sources", "Tests",       "App",       "docs",       "scripts",  "node_modules",
                           "vendor",  "third_party", "Resources", "Benchmarks", "packages", "tools"};
    const char* folders[] = {"Core",     "UI",        "Views",    "Models",   "Controllers", "Networking",
                             "Storage",  "Utilities", "Internal", "Fixtures", "Components",  "Services",
                             "Settings", "Dashboard", "Review",   "Editor",   "src",         "lib",
                             "include",  "detail",    "v2",       "common",   "platform",    "linux"};
    const char* words[] = {"view",   "model",   "controller", "user",     "defaults", "session", "branch",
                           "stack",  "request", "response",   "client",   "server",   "cache",   "store",
                           "format", "parser",  "token",      "worktree", "review",   "thread",  "comment",
                           "diff",   "patch",   "line",       "editor",   "config",   "manager", "helper",
                           "state",  "event",   "queue",      "monitor",  "summary",  "path",    "index"};
    const char* extensions[] = {".cpp", ".h",  ".swift", ".ts", ".tsx", ".js",  ".json",
                                ".md",  ".py", ".go",    ".rs", ".yml", ".css", ".txt"};
    const char* unicodeNames[] = {"Résumé.md", "naïve_café.txt", "日本語/読み込み.ts", "Ünïcödé.swift"};
    // A fixed start value makes each run rank the same paths. It must not be zero, because the
    // shifts and exclusive-ors below would then yield zero for ever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // Steps the generator and returns a value from 0 to bound - 1, so bound must not be zero. Each
    // draw moves the shared state: adding, removing or reordering one changes the paths that
    // follow, and timings are then no longer comparable with earlier ones.
    auto next = [&](std::uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::size_t>(state % bound);
    };
    std::vector<std::string> paths;
    paths.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string path = roots[next(std::size(roots))];
        // One to five folders below the root, drawn independently, so a folder name may repeat
        // within a path. Whole paths are not checked for duplicates either; the result has exactly
        // count entries.
        std::size_t depth = 1 + next(5);
        for (std::size_t d = 0; d < depth; ++d) {
            path += '/';
            path += folders[next(std::size(folders))];
        }
        path += '/';
        // About one path in a hundred ends in a fixed non-ASCII name. These carry their own
        // extension, and one contains a slash and so adds a folder level.
        if (next(100) == 0) {
            path += unicodeNames[next(std::size(unicodeNames))];
        } else {
            std::size_t parts = 1 + next(3);
            // Drawn once per name, so that its one to three words share a style: about a third
            // become like view_model, the rest like ViewModel.
            bool snake = next(3) == 0;
            for (std::size_t p = 0; p < parts; ++p) {
                std::string word = words[next(std::size(words))];
                if (snake) {
                    if (p > 0)
                        path += '_';
                } else {
                    // Upper-cases by ASCII offset, 'v' (118) to 'V' (86). This holds only while
                    // each entry in words starts with a lower-case ASCII letter. The word is a
                    // copy, so the table stays as it is.
                    word[0] = static_cast<char>(word[0] - 32);
                }
                path += word;
            }
            path += extensions[next(std::size(extensions))];
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

const std::vector<std::string>& paths() {
    // Built on the first call and then shared by every benchmark here. Both callers fetch it
    // before their timed loop, which keeps the generation out of the figures.
    static const std::vector<std::string> all = makePaths(100'000);
    return all;
}

void rank(benchmark::State& state, const char* query) {
    const auto& candidates = paths();
    std::size_t matches = 0;
    for (auto _ : state) {
        // The result is made and destroyed within the iteration, so the timing includes freeing
        // the ranked paths as well as producing them.
        auto ranked = FuzzyMatcher::rank(candidates, query);
        matches = ranked.size();
        benchmark::DoNotOptimize(ranked.data());
    }
    // Set after the loop, so the counters cost no measured time. The match count is that of the
    // last iteration; it shows how much of the list a query keeps, which helps when comparing
    // timings between queries.
    state.counters["candidates"] = static_cast<double>(candidates.size());
    state.counters["matches"] = static_cast<double>(matches);
}

// The same ranking without copying the matching paths out, for a finder that shows them by position.
void rankIndices(benchmark::State& state, const char* query) {
    const auto& candidates = paths();
    for (auto _ : state) {
        // Takes the same candidates and queries as rank, so the gap between the two timings is the
        // price of handing out paths instead of positions.
        auto ranked = FuzzyMatcher::rankedIndices(candidates, query);
        benchmark::DoNotOptimize(ranked.data());
    }
}

} // namespace

// The second argument only labels the case, reported as rank/oneCharacter; the string after it is
// passed on as the query.
BENCHMARK_CAPTURE(rank, oneCharacter, "v")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rank, threeCharacters, "vmc")->Unit(benchmark::kMillisecond);
// The missing "e" is deliberate input: "viewmodl" is no substring of "viewmodel", but its letters
// occur there in order, with one gap.
BENCHMARK_CAPTURE(rank, eightCharacters, "viewmodl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rankIndices, oneCharacter, "v")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rankIndices, threeCharacters, "vmc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rankIndices, eightCharacters, "viewmodl")->Unit(benchmark::kMillisecond);
