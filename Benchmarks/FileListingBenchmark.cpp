// The editor's file finder over a worktree of 100,000 files (1,000 folders of 100): listing its
// files and searching their contents through FileListing, against the same `rg` command run alone
// (spawned directly, its whole output read into memory). The difference is what the listing adds:
// the process runner, capping and parsing. Searches: a selective query (2,000 matching lines) and a
// broad one (every file matches).

#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/Panes/FileListing.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Times FileListing and the bare command in pairs, one pair for listing and one for each search
// query. The shared tree is written on the first call of tree(), and each benchmark fetches it
// before its timed loop, so building it is not timed. The FileListing side checks its result count
// against the cap; the bare side passes the argument lists that FileListing itself supplies to
// runAlone, so both follow the same options. Search and SearchRgAlone hold the loops for both
// queries, and the registered functions only choose the query.
extern char** environ;

using namespace corvanta;

namespace {

constexpr int folders = 1000;
constexpr int filesPerFolder = 100;

struct Tree {
    testing::TemporaryDirectory folder;

    Tree() {
        for (int d = 0; d < folders; ++d) {
            auto directory = folder / fmt::format("src/d{:04}", d);
            std::filesystem::create_directories(directory);
            for (int f = 0; f < filesPerFolder; ++f) {
                // Numbers files across the whole tree, so names and contents are unique: folder 3,
                // file 7 gives 307, written to src/d0003/f00307.txt.
                int index = d * filesPerFolder + f;
                std::ofstream out(directory + fmt::format("/f{:05}.txt", index), std::ios::binary);
                out << fmt::format("line one of file {}\nline two says hello\n", index);
                // One file in 50 gets this line: 100,000 / 50 gives the selective query its 2,000
                // matches.
                if (index % 50 == 0)
                    out << "here is the needle\n";
                out << "line four ends it\n";
                if (!out)
                    throw std::runtime_error("cannot write the tree");
            }
        }
    }
};

Tree& tree() {
    static Tree shared;
    return shared;
}

// The tool run alone: spawned directly in the worktree, its output read whole.
std::size_t runAlone(const std::vector<std::string>& words, const std::string& directory) {
    int pipeEnds[2];
    // Close-on-exec keeps the child from inheriting either pipe end; only the copy made on
    // descriptor 1 below survives the exec.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> arguments;
    for (const auto& word : words)
        arguments.push_back(const_cast<char*>(word.c_str()));
    // posix_spawnp finds the end of the list by this null pointer. The other entries point into
    // words, which must not be empty, since the first one names the program.
    arguments.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ) != 0)
        throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end before reading, or read would never see the end of
    // the output and the loop below would hang.
    close(pipeEnds[1]);
    std::string output;
    char buffer[65536];
    // Drained before waitpid: a child with more output than the pipe holds blocks until someone
    // reads, so waiting first could deadlock.
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return output.size();
}

// Each call makes a new runner and a new FileListings, so benchmarks share neither, while the
// iterations of one benchmark reuse the same pair.
FileListing listing() {
    return FileListing{std::make_shared<FoundationProcessRunner>(), std::make_shared<FileListings>()};
}

void ListFiles(benchmark::State& state) {
    auto worktree = tree().folder.string();
    auto files = listing();
    for (auto _ : state) {
        auto found = files.listFiles(worktree);
        // Passes only when the listing is cut at exactly its cap, so the tree must hold at least
        // that many files.
        if (found.size() != FileListing::mostFiles)
            state.SkipWithError("wrong listing");
        benchmark::DoNotOptimize(found);
    }
}

void ListFilesRgAlone(benchmark::State& state) {
    auto worktree = tree().folder.string();
    for (auto _ : state)
        benchmark::DoNotOptimize(runAlone(FileListing::listArguments(), worktree));
}

void Search(benchmark::State& state, const std::string& query) {
    auto worktree = tree().folder.string();
    auto files = listing();
    for (auto _ : state) {
        auto hits = files.search(worktree, query);
        // Both queries are held to the same cap. "needle" offers 2,000 lines and "line" three per
        // file, 300,000 in all, so a cap above 2,000 would fail the selective search.
        if (hits.size() != FileListing::mostSearchLines)
            state.SkipWithError("wrong search");
        benchmark::DoNotOptimize(hits);
    }
}

void SearchRgAlone(benchmark::State& state, const std::string& query) {
    auto worktree = tree().folder.string();
    for (auto _ : state)
        benchmark::DoNotOptimize(runAlone(FileListing::searchArguments(query), worktree));
}

void SearchSelective(benchmark::State& state) {
    Search(state, "needle");
}
void SearchSelectiveRgAlone(benchmark::State& state) {
    SearchRgAlone(state, "needle");
}
void SearchBroad(benchmark::State& state) {
    Search(state, "line");
}
void SearchBroadRgAlone(benchmark::State& state) {
    SearchRgAlone(state, "line");
}

} // namespace

BENCHMARK(ListFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(ListFilesRgAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchSelective)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchSelectiveRgAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchBroad)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchBroadRgAlone)->Unit(benchmark::kMillisecond);
