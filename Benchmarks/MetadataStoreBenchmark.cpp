// Loading the state document, and one update that writes it, with every cache filled to its cap,
// against python3 reading and rewriting the same file with sorted keys (its json module is C), and
// against writing and syncing the same bytes. Benchmarks/MetadataStoreSideBySide.py runs this with
// python's json module timed in-process on the very same file. Whole processes as well: the first load
// of a fresh process against its next ones, and a process that loads and writes the document against
// python doing the same, each round in one run.

#include "../Tests/TestSupport/OwnEnvironment.h"
#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaData/State/StateDocument.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "MetadataStoreFixture.h"
#include "SideBySide.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <malloc.h>
#include <memory>
#include <new>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

using namespace corvanta;

// Heap bytes in use and their peak, counted only while a measurement asks for it.
namespace heap {
std::atomic<bool> counting{false};
std::atomic<std::int64_t> inUse{0};
std::atomic<std::int64_t> peak{0};

void* allocate(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (!memory)
        throw std::bad_alloc();
    if (counting.load(std::memory_order_relaxed)) {
        auto now = inUse.fetch_add(static_cast<std::int64_t>(malloc_usable_size(memory))) +
                   static_cast<std::int64_t>(malloc_usable_size(memory));
        for (auto seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);)
            ;
    }
    return memory;
}

void release(void* memory) {
    if (!memory)
        return;
    if (counting.load(std::memory_order_relaxed))
        inUse.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(memory)));
    std::free(memory);
}
} // namespace heap

void* operator new(std::size_t size) {
    return heap::allocate(size);
}
void* operator new[](std::size_t size) {
    return heap::allocate(size);
}
void operator delete(void* memory) noexcept {
    heap::release(memory);
}
void operator delete[](void* memory) noexcept {
    heap::release(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    heap::release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    heap::release(memory);
}

namespace {

// The document text to record and the record to text, as the store does them.
AppMetadata decodeDocument(std::string_view text) {
    return decodeStateDocument(text);
}
std::string encodeDocument(const AppMetadata& record) {
    return encodeStateDocument(record).joined();
}

struct Document {
    corvanta::testing::TemporaryDirectory folder;
    std::string path = folder / "state.json";
    std::string copy = folder / "copy.json";
    std::size_t bytes = 0;

    Document() {
        MetadataStore store(path);
        AppMetadata record = corvanta::benchmarks::fullRecord();
        store.updatePersisting([&](AppMetadata& m) { m = record; });
        if (store.loadFromDisk() != store.load())
            throw std::runtime_error("the fixture does not read back");
        bytes = corvanta::testing::readFile(path).size();
        // Left where the side-by-side script asks, for python to read the very same bytes.
        if (const char* keep = std::getenv("CORVANTA_BENCHMARK_STATE_DOCUMENT"))
            if (!fileio::writeAtomically(keep, corvanta::testing::readFile(path)))
                throw std::runtime_error("the document could not be kept");
    }
};

Document& document() {
    static const auto instance = std::make_unique<Document>();
    return *instance;
}

void BM_MetadataStoreLoad(benchmark::State& state) {
    Document& doc = document();
    MetadataStore store(doc.path);
    for (auto _ : state) {
        AppMetadata record = store.loadFromDisk();
        benchmark::DoNotOptimize(record);
    }
    // One more load with the heap counted: its peak above what was in use before, the record
    // itself included, and what the record alone keeps, against the document's size.
    heap::inUse = 0;
    heap::peak = 0;
    heap::counting = true;
    {
        AppMetadata record = store.loadFromDisk();
        benchmark::DoNotOptimize(record);
        state.counters["recordToDocument"] =
            static_cast<double>(heap::inUse.load()) / static_cast<double>(doc.bytes);
    }
    heap::counting = false;
    state.counters["documentMB"] = static_cast<double>(doc.bytes) / 1e6;
    state.counters["peakToDocument"] =
        static_cast<double>(heap::peak.load()) / static_cast<double>(doc.bytes);
}
BENCHMARK(BM_MetadataStoreLoad)->Unit(benchmark::kMillisecond);

void BM_MetadataStoreUpdateAndWrite(benchmark::State& state) {
    Document& doc = document();
    MetadataStore store(doc.path);
    std::int64_t counter = 0;
    for (auto _ : state)
        store.updatePersisting([&](AppMetadata& m) { m.prompts["benchmark"] = std::to_string(++counter); });
    state.counters["documentMB"] = static_cast<double>(doc.bytes) / 1e6;
}
BENCHMARK(BM_MetadataStoreUpdateAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the refresh loop does every few seconds: one listing replaced, with its fetch stamp.
void BM_MetadataStoreUpdateListingAndWrite(benchmark::State& state) {
    Document& doc = document();
    MetadataStore store(doc.path);
    const std::string key = store.load().pullRequestListsCache.begin()->first;
    std::int64_t counter = 0;
    for (auto _ : state)
        store.updatePersisting([&](AppMetadata& m) {
            Date now = Date::now().wholeSeconds();
            auto& listing = m.pullRequestListsCache.at(key);
            listing.summaries.front().unresolvedComments = ++counter;
            listing.savedAt = now;
            m.fetchedAt[key] = now;
        });
}
BENCHMARK(BM_MetadataStoreUpdateListingAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes written and synced the way the store writes them: the floor of any update.
void BM_WriteAndFsyncSameBytes(benchmark::State& state) {
    Document& doc = document();
    const std::string bytes = corvanta::testing::readFile(doc.path);
    for (auto _ : state)
        if (!fileio::writeAtomically(doc.copy, bytes))
            throw std::runtime_error("the copy could not be written");
}
BENCHMARK(BM_WriteAndFsyncSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Text to record to text, without the disk: the peer of python's json.loads + json.dumps.
void BM_StateDocumentDecodeEncode(benchmark::State& state) {
    Document& doc = document();
    const std::string bytes = corvanta::testing::readFile(doc.path);
    for (auto _ : state) {
        std::string written = encodeDocument(decodeDocument(bytes));
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(BM_StateDocumentDecodeEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StateDocumentDecode(benchmark::State& state) {
    Document& doc = document();
    const std::string bytes = corvanta::testing::readFile(doc.path);
    for (auto _ : state) {
        AppMetadata record = decodeDocument(bytes);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_StateDocumentDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StateDocumentEncode(benchmark::State& state) {
    Document& doc = document();
    const AppMetadata record = decodeDocument(corvanta::testing::readFile(doc.path));
    for (auto _ : state) {
        std::string written = encodeDocument(record);
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(BM_StateDocumentEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both of ours together: what a start-up read and a first change cost.
void BM_MetadataStoreLoadThenWrite(benchmark::State& state) {
    Document& doc = document();
    MetadataStore store(doc.path);
    std::int64_t counter = 0;
    for (auto _ : state) {
        AppMetadata record = store.loadFromDisk();
        benchmark::DoNotOptimize(record);
        store.updatePersisting([&](AppMetadata& m) { m.prompts["benchmark"] = std::to_string(++counter); });
    }
}
BENCHMARK(BM_MetadataStoreLoadThenWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The interpreter itself: a version manager's shim in front of it would add its own start-up.
std::string pythonInterpreter() {
    std::string path;
    if (FILE* pipe = popen("python3 -c 'import sys; print(sys.executable)'", "r")) {
        char buffer[4096];
        while (fgets(buffer, sizeof buffer, pipe))
            path += buffer;
        pclose(pipe);
    }
    while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
        path.pop_back();
    if (path.empty())
        throw std::runtime_error("python3 is not installed");
    return path;
}

void BM_PythonJsonRoundTrip(benchmark::State& state) {
    Document& doc = document();
    static const std::string python = pythonInterpreter();
    std::vector<std::string> words = {
        python, "-c",
        "import json,sys; json.dump(json.load(open(sys.argv[1])), open(sys.argv[2],\"w\"), sort_keys=True)",
        doc.path, doc.copy};
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("python3 could not be started");
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("python3 failed");
    }
    state.counters["documentMB"] = static_cast<double>(doc.bytes) / 1e6;
}
BENCHMARK(BM_PythonJsonRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Whole processes: the first load of a fresh process, and a load and a write against python's.

// Set in a started copy of this program: what it does (below) and on which document.
constexpr const char* childVariable = "CORVANTA_BENCHMARK_STATE_CHILD";
constexpr int rounds = 15;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "first <document>": times the process's first load, then the same load again (its median of five),
// and prints both and the page faults of the first. "whole <document> <copy>": loads the document and writes
// the record to the copy.
int runChild(const std::string& words) {
    auto space = words.find(' ');
    std::string mode = words.substr(0, space);
    std::string rest = words.substr(space + 1);
    if (mode == "first") {
        MetadataStore store(rest);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(store.loadFromDisk());
        double first = secondsSince(start);
        getrusage(RUSAGE_SELF, &after);
        std::vector<double> again;
        for (int i = 0; i < 5; ++i) {
            start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(store.loadFromDisk());
            again.push_back(secondsSince(start));
        }
        std::sort(again.begin(), again.end());
        std::printf("%.9f %.9f %ld\n", first, again[again.size() / 2], after.ru_minflt - before.ru_minflt);
        return 0;
    }
    auto split = rest.find(' ');
    AppMetadata record = MetadataStore(rest.substr(0, split)).load();
    MetadataStore(rest.substr(split + 1)).updatePersisting([&](AppMetadata& m) { m = std::move(record); });
    return 0;
}

// Runs the words and answers their standard output and the seconds until they ended.
std::pair<std::string, double> runProcess(std::vector<std::string> words,
                                          const std::string& childWords = "") {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry)
        variables.emplace_back(*entry);
    if (!childWords.empty())
        variables.push_back(std::string(childVariable) + "=" + childWords);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t count; spawned == 0 && (count = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(count));
    ::close(pipe[0]);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + words[0]);
    int status = 0;
    waitpid(child, &status, 0);
    double seconds = secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(words[0] + " failed");
    return {output, seconds};
}

std::string selfPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// The first load in a fresh process against the same load once the process has made one: the goal is
// at most three times.
void FirstLoadToWarmLoad(benchmark::State& state) {
    Document& doc = document();
    std::vector<double> firsts, warms, faults;
    for (auto _ : state)
        for (int round = 0; round < rounds; ++round) {
            auto [output, seconds] = runProcess({selfPath()}, "first " + doc.path);
            double first = 0, warm = 0, faulted = 0;
            if (std::sscanf(output.c_str(), "%lf %lf %lf", &first, &warm, &faulted) != 3 || warm <= 0)
                throw std::runtime_error("the child did not tell its loads");
            firsts.push_back(first);
            warms.push_back(warm);
            faults.push_back(faulted);
        }
    state.counters["first_ms"] = benchmarks::median(firsts) * 1e3;
    state.counters["warm_ms"] = benchmarks::median(warms) * 1e3;
    state.counters["first_page_faults"] = benchmarks::median(faults);
    benchmarks::reportQuartiles(state, "ratio", benchmarks::ratios(firsts, warms));
}
BENCHMARK(FirstLoadToWarmLoad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole process that loads the document and writes it again, beside python's json doing the same
// with sorted keys, in turns which goes first: the goal is at most half python's time.
void WholeProcessToPython(benchmark::State& state) {
    Document& doc = document();
    static const std::string python = pythonInterpreter();
    std::vector<std::string> peer = {
        python, "-c",
        "import json,sys; json.dump(json.load(open(sys.argv[1])), open(sys.argv[2],\"w\"), sort_keys=True)",
        doc.path, doc.copy};
    auto ours = [&] { return runProcess({selfPath()}, "whole " + doc.path + " " + doc.copy).second; };
    auto theirs = [&] { return runProcess(peer).second; };
    std::vector<std::vector<double>> seconds;
    for (auto _ : state)
        seconds = benchmarks::measureRounds(rounds, 2,
                                            [&](std::size_t side) { return side == 0 ? ours() : theirs(); });
    state.counters["ours_ms"] = benchmarks::median(seconds[0]) * 1e3;
    state.counters["python_ms"] = benchmarks::median(seconds[1]) * 1e3;
    benchmarks::reportQuartiles(state, "ratio", benchmarks::ratios(seconds[0], seconds[1]));
}
BENCHMARK(WholeProcessToPython)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    corvanta::testing::takeOwnEnvironment();
    if (const char* words = std::getenv(childVariable))
        return runChild(words);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    corvanta::testing::removeOwnFolder();
    return 0;
}
