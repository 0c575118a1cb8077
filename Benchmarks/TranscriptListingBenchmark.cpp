// Listing the past conversations of a worktree over 2,000 transcripts of 1 MB each: Claude Code's
// transcript folder through the title cache, and Codex's session tree through its index. Cold runs
// find every file with a new modification second, so every head is read again; warm runs find all
// of them known. The page cache is warm in both: only the reader's own work differs.

#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/Agents/CodexTranscriptIndex.h"
#include "CorvantaData/Agents/TranscriptReader.h"
#include "CorvantaDomain/Json/Json.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

using namespace corvanta;

namespace {

constexpr int transcriptCount = 2000;
constexpr std::size_t transcriptSize = 1 << 20;
// The directory whose conversations are listed. The Claude folder below carries the same path with
// its slashes turned into dashes, and a quarter of the Codex files name it as their cwd.
const std::string worktree = "/home/Shared/sv-ann/worktrees/rocket-fix-cache";

// Repeatable text from the seed alone, past the length by less than one word. Steps of 13 through
// 20 words visit every word before one repeats: seed 1 takes indexes 7, 0 and 13, giving "stale
// the é". Every eleventh word ends a line, so the JSON has newlines to escape.
std::string prose(int seed, std::size_t length) {
    static const std::string words[] = {"the",   "check", "fails", "because", "build/",  "cache",  "is",
                                        "stale", "after", "merge", "of",      "feature", "branch", "é",
                                        "see",   "log",   "line",  "42",      "retry",   "review"};
    std::string text;
    for (int i = 0; text.size() < length; ++i)
        text += words[(seed * 7 + i * 13) % 20] + ((i % 11 == 10) ? "\n" : " ");
    return text;
}

// Lines up to the size: the agent's messages and tool calls.
void fill(std::string& file, bool codex) {
    for (int line = 0; file.size() < transcriptSize; ++line) {
        // Texts of about 1500 to 3900 bytes. dump() supplies the quotes and escapes the newlines,
        // which keeps each record on one line; the templates below therefore put no quotes around
        // it.
        auto text = Json(prose(line, 1500 + (line % 7) * 400)).dump();
        if (codex)
            file +=
                R"({"timestamp":"2026-03-10T14:05:09Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":)" +
                text + "}]}}\n";
        else
            file += R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":)" +
                    text +
                    R"(},{"type":"tool_use","id":"t","name":"Bash","input":{"command":"make test"}}]}})" +
                    "\n";
    }
}

void write(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void setModified(const std::string& path, std::int64_t seconds) {
    // Access and modification time both get the whole second, with no nanoseconds.
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

struct Fixture {
    testing::TemporaryDirectory folder;
    std::string claudeFolder = folder / "claude/projects/-home-Shared-sv-ann-worktrees-rocket-fix-cache";
    std::string codexRoot = folder / "codex/sessions";
    // Filled in step, one entry each per index; touch() relies on their equal length.
    std::vector<std::string> claudeFiles, codexFiles;

    Fixture() {
        std::filesystem::create_directories(claudeFolder);
        for (int index = 0; index < transcriptCount; ++index) {
            std::string claude = R"({"type":"summary","summary":"Cache work","leafUuid":"x"})"
                                 "\n";
            claude += R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":)" +
                      Json(fmt::format("Task {}: {}", index, prose(index, 300))).dump() + "}]}}\n";
            fill(claude, false);
            claudeFiles.push_back(claudeFolder +
                                  fmt::format("/{:08x}-0000-4000-8000-000000000000.jsonl", index));
            write(claudeFiles.back(), claude);

            // Spreads the files over a tree of months and days: 300 files a month give months 1 to
            // 7, and days stop at 28 to be valid in each. Index 1234 goes to 2026/05/02.
            std::string day = codexRoot + fmt::format("/2026/{:02}/{:02}", index / 300 + 1, index % 28 + 1);
            std::filesystem::create_directories(day);
            std::string codex =
                R"({"timestamp":"2026-03-10T14:05:09Z","type":"session_meta","payload":{"id":")" +
                fmt::format("019a{:04}", index) + R"(","cwd":)" +
                Json(index % 4 == 0 ? worktree : worktree + "-other").dump() + R"(,"instructions":)" +
                Json(prose(index, 8000)).dump() + "}}\n";
            codex +=
                R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context>cwd</environment_context>"}]}})"
                "\n";
            codex += R"({"type":"event_msg","payload":{"type":"user_message","message":)" +
                     Json(fmt::format("Task {}", index)).dump() + "}}\n";
            fill(codex, true);
            codexFiles.push_back(day + fmt::format("/rollout-{:04}.jsonl", index));
            write(codexFiles.back(), codex);
        }
        // Both listings start counting at generation 1, the one set here.
        touch(1);
    }

    // A new modification second for every file: nothing cached about them holds any more.
    void touch(std::int64_t generation) {
        // Generations lie 10,000 seconds apart, more than the 2,000 files use, so their times
        // never overlap. Generation 2 gives index 5 the second 1700020005, while generation 1 ends
        // at 1700011999. Within a generation no two files of a kind share a second.
        for (std::size_t index = 0; index < claudeFiles.size(); ++index) {
            setModified(claudeFiles[index],
                        1700000000 + generation * 10000 + static_cast<std::int64_t>(index));
            setModified(codexFiles[index],
                        1700000000 + generation * 10000 + static_cast<std::int64_t>(index));
        }
    }
};

// Writing some 4 GB is done once, on the first call, and shared by all four benchmarks. Both
// listings call this ahead of their loop, which keeps it out of the measured time.
Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void claudeListing(benchmark::State& state, bool cold) {
    auto& files = fixture();
    TranscriptReader reader;
    std::int64_t generation = 1;
    // An unmeasured first listing, so that the warm passes find the files known to this reader.
    reader.sessions(files.claudeFolder, AgentKind::claudeCode);
    for (auto _ : state) {
        if (cold) {
            // Touching changes the times of 4,000 files, which must not count as listing time.
            state.PauseTiming();
            files.touch(++generation);
            state.ResumeTiming();
        }
        auto sessions = reader.sessions(files.claudeFolder, AgentKind::claudeCode);
        // A listing of the wrong length or without a title in its last entry is reported as an
        // error instead of a time.
        if (sessions.size() != transcriptCount || sessions.back().title.empty())
            state.SkipWithError("wrong listing");
        benchmark::DoNotOptimize(sessions);
    }
}

void codexListing(benchmark::State& state, bool cold) {
    auto& files = fixture();
    // A clock moved by hand. The index reads it through a reference, so it has to be declared
    // before the index and outlive it.
    auto clock = std::chrono::steady_clock::now();
    CodexTranscriptIndex index{[&] { return clock; }};
    std::int64_t generation = 1;
    index.sessions(files.codexRoot, worktree);
    for (auto _ : state) {
        // Past the reuse of the last listing: every call walks the tree.
        clock += std::chrono::seconds(2);
        if (cold) {
            state.PauseTiming();
            files.touch(++generation);
            state.ResumeTiming();
        }
        auto sessions = index.sessions(files.codexRoot, worktree);
        // Only the quarter written with this worktree as cwd may appear: 2000 / 4 = 500.
        if (sessions.size() != transcriptCount / 4 || sessions.back().title.empty())
            state.SkipWithError("wrong listing");
        benchmark::DoNotOptimize(sessions);
    }
}

// The library calls a benchmark with the state alone, so these four wrappers fix the cold or warm
// choice.
void ClaudeListingCold(benchmark::State& state) {
    claudeListing(state, true);
}
void ClaudeListingWarm(benchmark::State& state) {
    claudeListing(state, false);
}
void CodexListingCold(benchmark::State& state) {
    codexListing(state, true);
}
void CodexListingWarm(benchmark::State& state) {
    codexListing(state, false);
}

} // namespace

BENCHMARK(ClaudeListingCold)->Unit(benchmark::kMillisecond);
BENCHMARK(ClaudeListingWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(CodexListingCold)->Unit(benchmark::kMillisecond);
BENCHMARK(CodexListingWarm)->Unit(benchmark::kMillisecond);
