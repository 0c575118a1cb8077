#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaDomain/Kit/CancellationError.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "TestSupport/Fifo.h"
#include "TestSupport/TemporaryDirectory.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>

using namespace corvanta;
using corvanta::testing::Fifo;
using corvanta::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

const std::string suffix = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

std::vector<std::string> shellCommand(const std::string& script, std::vector<std::string> arguments = {}) {
    std::vector<std::string> command{"sh", "-c", script, "sh"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

bool isReaped(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// Waits up to ten seconds for a process that is not ours to end.
bool endsSoon(pid_t pid) {
    int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0)
        return errno == ESRCH;
    pollfd end{descriptor, POLLIN, 0};
    bool ended = poll(&end, 1, 10'000) == 1;
    close(descriptor);
    return ended;
}

int openDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class FoundationProcessRunnerTest : public ::testing::Test {
protected:
    bool outputFolderIsEmpty() const { return !fs::exists(outputFolder) || fs::is_empty(outputFolder); }

    TemporaryDirectory folder;
    std::string outputFolder = folder / "output";
    FoundationProcessRunner runner{outputFolder};
};

TEST_F(FoundationProcessRunnerTest, StatusAndOutputOfARun) {
    struct Case {
        std::vector<std::string> command;
        std::optional<std::int64_t> limit;
        ProcessResult expected;
    } cases[] = {
        {shellCommand("printf out; printf err >&2; exit 3"), std::nullopt, {3, "out", "err", false}},
        {shellCommand("printf out; printf err >&2; exit 3"), 100, {3, "out", "err", false}},
        {shellCommand("kill -9 $$"), std::nullopt, {9, "", "", false}}, // the signal's number
        {shellCommand("kill -9 $$"), 100, {9, "", "", false}},
        {{"cat"}, std::nullopt, {0, "", "", false}}, // standard input is the null device
        {{"cat"}, 100, {0, "", "", false}},
        {{"printf", "%s|%s", "$HOME;*", "a b"}, std::nullopt, {0, "$HOME;*|a b", "", false}}, // no shell
        // Replaced bytes are reported; a U+FFFD the child wrote itself is not.
        {{"printf", "\\377ok\\n"}, std::nullopt, {0, "\xEF\xBF\xBDok\n", "", false, true}},
        {{"printf", "\\377ok\\n"}, 100, {0, "\xEF\xBF\xBDok\n", "", false, true}},
        {{"printf", "\\357\\277\\275ok\\n"}, std::nullopt, {0, "\xEF\xBF\xBDok\n", "", false, false}},
        {{"printf", "\\357\\277\\275ok\\n"}, 100, {0, "\xEF\xBF\xBDok\n", "", false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runner.run(c.command, std::nullopt, {}, c.limit), c.expected) << c.command.back();
}

TEST_F(FoundationProcessRunnerTest, AMissingProgramIsAnUnsuccessfulResultNotAnError) {
    auto result = runner.run({"corvanta-no-such-program", "x"}, std::nullopt, {});
    EXPECT_EQ(result.status, 127);
    EXPECT_NE(result.standardError.find("corvanta-no-such-program"), std::string::npos);
    EXPECT_FALSE(result.succeeded());
}

TEST_F(FoundationProcessRunnerTest, LargeOutputComesBackWhole) {
    for (std::optional<std::int64_t> limit :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(2'000'000)}) {
        auto result =
            runner.run(shellCommand("head -c 1000000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero | tr "
                                    "'\\0' b >&2"),
                       std::nullopt, {}, limit);
        EXPECT_EQ(result.standardOutput, std::string(1'000'000, 'a'));
        EXPECT_EQ(result.standardError, std::string(300'000, 'b'));
        EXPECT_TRUE(result.succeeded());
    }
}

TEST_F(FoundationProcessRunnerTest, RunsInTheWorkingDirectoryWithTheCleanedEnvironment) {
    setenv("QUOLT_PANE_ID", "from-the-app", 1);
    setenv("QUOLT_SESSION", "from-the-app", 1);
    auto result = runner.run(
        shellCommand(
            "pwd; printf '%s|%s|%s\\n' \"${QUOLT_PANE_ID-unset}\" \"${QUOLT_SESSION-unset}\" \"$EXTRA\"; "
            "printf '%s' \"$PATH\""),
        folder.string(), {{"QUOLT_SESSION", "mine"}, {"EXTRA", "x y"}});
    unsetenv("QUOLT_PANE_ID");
    unsetenv("QUOLT_SESSION");
    auto lines = result.standardOutput;
    EXPECT_EQ(lines.substr(0, lines.find('\n', lines.find('\n') + 1) + 1),
              folder.string() + "\nunset|mine|x y\n");
    EXPECT_TRUE(lines.ends_with(":" + suffix)) << lines;
}

// A program planted under a tool's name in the folder a run works in is never the one run, whatever
// empty or relative entries the search path holds.
TEST_F(FoundationProcessRunnerTest, AProgramInTheWorkingFolderIsNotFoundThroughTheSearchPath) {
    const std::string worktree = folder / "worktree";
    fs::create_directories(worktree + "/bin");
    for (const auto& name : {worktree + "/corvanta-planted-tool", worktree + "/bin/corvanta-planted-tool"}) {
        std::ofstream(name) << "#!/bin/sh\ntouch \"" << folder.string() << "/planted-ran\"\n";
        fs::permissions(name, fs::perms::owner_all);
    }
    for (const std::string path : {":/usr/bin:/bin", "/usr/bin:.", "bin:/usr/bin"}) {
        auto result = runner.run({"corvanta-planted-tool"}, worktree, {{"PATH", path}});
        EXPECT_EQ(result.status, 127) << path;
        EXPECT_FALSE(fs::exists(folder / "planted-ran")) << path;
    }
}

// Programs found on the search path run under the name they were given, in the path's order, and a
// script without a "#!" line still runs through the shell, as the C library's search runs it.
TEST_F(FoundationProcessRunnerTest, ProgramsOnTheSearchPathRunAsTheSearchWouldRunThem) {
    const std::string first = folder / "first", second = folder / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {second + "/corvanta-tool", "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$*\"\n"},
             {first + "/corvanta-tool", "#!/bin/sh\nprintf 'first|%s' \"$*\"\n"},
             {second + "/corvanta-plain-script", "printf 'plain|%s' \"$*\"\n"}}) {
        std::ofstream(name) << text;
        fs::permissions(name, fs::perms::owner_all);
    }
    struct Case {
        std::string path;
        std::vector<std::string> command;
        std::string expected;
    } cases[] = {
        {second, {"corvanta-tool", "a b", "c"}, second + "/corvanta-tool|a b c"},
        {first + ":" + second, {"corvanta-tool", "x"}, "first|x"},
        {second, {"corvanta-plain-script", "y"}, "plain|y"},
    };
    for (const auto& c : cases) {
        auto result = runner.run(c.command, folder.string(), {{"PATH", c.path}});
        EXPECT_EQ(result.status, 0) << c.command.front() << result.standardError;
        EXPECT_EQ(result.standardOutput, c.expected);
    }
}

TEST_F(FoundationProcessRunnerTest, FailsToStartInAMissingFolderAndLeavesNoFiles) {
    for (std::optional<std::int64_t> limit :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(10)}) {
        EXPECT_THROW(runner.run({"true"}, folder / "missing", {}, limit), std::system_error);
        EXPECT_TRUE(outputFolderIsEmpty());
    }
}

TEST_F(FoundationProcessRunnerTest, FailsWhenTheOutputFilesCannotBeCreated) {
    corvanta::testing::writeFile(folder / "file", "");
    FoundationProcessRunner misplaced(folder / "file/output");
    EXPECT_THROW(misplaced.run({"true"}, std::nullopt, {}), std::system_error);
    // A limit needs no files.
    EXPECT_TRUE(misplaced.run({"true"}, std::nullopt, {}, 10).succeeded());
}

TEST_F(FoundationProcessRunnerTest, OutputFilesArePrivateAndGoneAfterwards) {
    fs::create_directory(outputFolder);
    fs::permissions(outputFolder, fs::perms::all); // left open by someone
    auto result = runner.run(
        shellCommand("readlink /proc/$$/fd/1 /proc/$$/fd/2; stat -L -c %a /proc/$$/fd/1"), std::nullopt, {});
    EXPECT_EQ(fs::status(outputFolder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_NE(result.standardOutput.find(outputFolder + "/corvanta-"), std::string::npos)
        << result.standardOutput;
    EXPECT_NE(result.standardOutput.find("\n600\n"), std::string::npos) << result.standardOutput;
    EXPECT_TRUE(outputFolderIsEmpty());
}

// Sets an environment variable (or removes it, for none) while it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = getenv(name))
            saved_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(FoundationProcessRunnerDefaults, AnotherAccountCannotTakeTheOutputFolderFirst) {
    // What another account could have left at the old fixed name in the shared temporary folder.
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> squat;
        bool needsRoot;
    } cases[] = {
        {"a file", [](const std::string& path) { corvanta::testing::writeFile(path, ""); }, false},
        {"a link", [](const std::string& path) { fs::create_symlink("/", path); }, false},
        {"another account's folder",
         [](const std::string& path) {
             fs::create_directory(path);
             ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        TemporaryDirectory shared;
        fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
        c.squat(shared / ("corvanta-" + std::to_string(geteuid())));
        ScopedVariable temporary("TMPDIR", shared.string());
        ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);

        FoundationProcessRunner runner;
        auto result = runner.run({"sh", "-c", "echo ran"}, std::nullopt, {});
        EXPECT_EQ(result, (ProcessResult{0, "ran\n", "", false}));
        const auto& folder = runner.outputDirectory();
        EXPECT_TRUE(folder.starts_with(shared.string() + "/corvanta-")) << folder;
        struct stat info {};
        ASSERT_EQ(lstat(folder.c_str(), &info), 0) << folder;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, geteuid());
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // One folder per process, not one per runner.
        EXPECT_EQ(FoundationProcessRunner().outputDirectory(), folder);
    }
}

TEST(FoundationProcessRunnerDefaults, PrefersAPrivateRuntimeFolder) {
    struct Case {
        const char* name;
        mode_t mode;
        bool used;
    } cases[] = {
        {"private", 0700, true},
        {"readable by others", 0755, true},
        {"writable by the group", 0770, false},
        {"writable by all", 0777, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory runtimeFolder;
        ASSERT_EQ(chmod(runtimeFolder.string().c_str(), c.mode), 0);
        TemporaryDirectory temporaryFolder;
        ScopedVariable runtime("XDG_RUNTIME_DIR", runtimeFolder.string() + "/");
        ScopedVariable temporary("TMPDIR", temporaryFolder.string());
        auto folder = FoundationProcessRunner::defaultOutputDirectory();
        if (c.used)
            EXPECT_EQ(folder, runtimeFolder / "corvanta");
        else
            EXPECT_TRUE(folder.starts_with(temporaryFolder.string() + "/corvanta-")) << folder;
        FoundationProcessRunner runner;
        EXPECT_TRUE(runner.run({"true"}, std::nullopt, {}).succeeded());
    }
    // A relative value is no folder of ours.
    TemporaryDirectory temporaryFolder;
    ScopedVariable runtime("XDG_RUNTIME_DIR", "relative");
    ScopedVariable temporary("TMPDIR", temporaryFolder.string());
    EXPECT_TRUE(FoundationProcessRunner::defaultOutputDirectory().starts_with(temporaryFolder.string()));
}

TEST_F(FoundationProcessRunnerTest, DescendantsDoNotDelayAFileCapturedRun) {
    Fifo fifo(folder / "fifo");
    // The background descendant keeps the output files open and writes only once released.
    auto result =
        runner.run(shellCommand("echo before; (read x < \"$1\"; echo after; echo late >&2) &", {fifo.path()}),
                   std::nullopt, {});
    EXPECT_EQ(result, (ProcessResult{0, "before\n", "", false}));
    fifo.send();
    EXPECT_TRUE(outputFolderIsEmpty());
}

TEST_F(FoundationProcessRunnerTest, ACancelledRunStopsItsChild) {
    for (std::optional<std::int64_t> limit :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(100)}) {
        for (bool ignoresTerminate : {false, true}) {
            Fifo fifo(folder / "fifo");
            std::stop_source stop;
            auto script =
                std::string(ignoresTerminate ? "trap '' TERM; " : "") + "echo $$ > \"$1\"; exec sleep 1000";
            auto run = std::async(std::launch::async, [&] {
                return runner.run(shellCommand(script, {fifo.path()}), std::nullopt, {}, limit,
                                  stop.get_token());
            });
            pid_t pid = std::stoi(fifo.receive());
            stop.request_stop();
            EXPECT_THROW(run.get(), CancellationError);
            EXPECT_TRUE(isReaped(pid)) << pid;
            fs::remove(fifo.path());
        }
    }
    EXPECT_TRUE(outputFolderIsEmpty());
}

TEST_F(FoundationProcessRunnerTest, ARunPastItsTimeLimitIsStoppedWithEverythingItStarted) {
    using namespace std::chrono_literals;
    for (std::optional<std::int64_t> limit :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(100)}) {
        SCOPED_TRACE(limit ? "through pipes" : "through files");
        // Within its limit a run is what it always was.
        EXPECT_EQ(runner.run(shellCommand("printf out; exit 3"), std::nullopt, {}, limit, {}, 10s),
                  (ProcessResult{3, "out", "", false}));

        // A background grandchild would outlive the shell killed alone, and hold a bounded run's pipes.
        auto marker = folder / "grandchild";
        fs::remove(marker);
        auto script = "sleep 1000 & echo $! > \"$1.partial\"; mv \"$1.partial\" \"$1\"; wait";
        try {
            runner.run(shellCommand(script, {marker}), std::nullopt, {}, limit, {}, 1s);
            ADD_FAILURE() << "the run returned";
        } catch (const TimeLimitError& error) {
            EXPECT_TRUE(
                std::string(error.what()).ends_with(" did not finish within 1 second and was stopped."))
                << error.what();
            EXPECT_EQ(error.limit(), 1s);
        }
        ASSERT_TRUE(fs::exists(marker));
        pid_t grandchild = std::stoi(corvanta::testing::readFile(marker));
        EXPECT_TRUE(endsSoon(grandchild)) << grandchild;
    }
    EXPECT_TRUE(outputFolderIsEmpty());
}

TEST_F(FoundationProcessRunnerTest, AnAlreadyCancelledRunStartsNothing) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(runner.run({"touch", folder / "marker"}, std::nullopt, {}, stop.get_token()),
                 CancellationError);
    EXPECT_FALSE(fs::exists(folder / "marker"));
    // A token that is never requested changes nothing.
    std::stop_source unused;
    EXPECT_TRUE(runner.run({"true"}, std::nullopt, {}, unused.get_token()).succeeded());
}

// Each run's pipes and files are close-on-exec: a child started by another run at the same moment
// must not inherit them, or that run would see its end of file only when the other child ends.
TEST_F(FoundationProcessRunnerTest, ConcurrentRunsDoNotWaitForEachOther) {
    constexpr int runs = 50;
    std::stop_source sleepers;
    std::vector<std::future<void>> sleeping, quick;
    std::atomic<int> failures = 0;
    for (int i = 0; i < runs; ++i) {
        sleeping.push_back(std::async(std::launch::async, [&, i] {
            std::optional<std::int64_t> limit;
            if (i % 2)
                limit = 1000;
            EXPECT_THROW(runner.run({"sleep", "1000"}, std::nullopt, {}, limit, sleepers.get_token()),
                         CancellationError);
        }));
        quick.push_back(std::async(std::launch::async, [&, i] {
            for (int j = 0; j < 4; ++j) {
                std::optional<std::int64_t> limit;
                if ((i + j) % 2)
                    limit = 1000;
                auto expected = std::to_string(i) + "." + std::to_string(j);
                auto result = runner.run({"echo", expected}, std::nullopt, {}, limit);
                if (result != ProcessResult{0, expected + "\n", "", false})
                    ++failures;
            }
        }));
    }
    // Sleepers are stopped only once every quick run is back, so a leaked pipe end would hang here;
    // the generous bound turns such a hang into a failure instead of a time-out.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool allBack = true;
    for (auto& run : quick)
        allBack = allBack && run.wait_until(deadline) == std::future_status::ready;
    sleepers.request_stop();
    for (auto& run : quick)
        run.get();
    for (auto& run : sleeping)
        run.get();
    EXPECT_TRUE(allBack) << "a run waited for another run's child";
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(outputFolderIsEmpty());
}

TEST_F(FoundationProcessRunnerTest, LeavesNoDescriptorsOpen) {
    runner.run({"true"}, std::nullopt, {}); // first use may open lasting descriptors (the log, the folder)
    int before = openDescriptorCount();
    std::stop_source stop;
    for (std::optional<std::int64_t> limit :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(4)}) {
        runner.run(shellCommand("echo output; echo errors >&2"), std::nullopt, {}, limit);
        runner.run(shellCommand("echo output; echo errors >&2"), std::nullopt, {}, limit, stop.get_token());
        EXPECT_THROW(runner.run({"true"}, folder / "missing", {}, limit), std::system_error);
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(FoundationProcessRunnerTest, TimesEveryRunInThePerformanceLog) {
    auto logFolder = folder / "logs";
    setenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY", logFolder.c_str(), 1);
    setenv("CORVANTA_PERFORMANCE_LOG", "1", 1);
    PerformanceLog::setEnabled(false); // drops the cached answer
    runner.run({"git", "-c", "a=b", "status", "--porcelain", "-z"}, folder.string(), {});
    EXPECT_THROW(runner.run({"true"}, folder / "missing", {}), std::system_error);
    runner.run({"true"}, std::nullopt, {});
    PerformanceLog::waitUntilWritten();
    unsetenv("CORVANTA_PERFORMANCE_LOG");
    unsetenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY");
    PerformanceLog::setEnabled(false);

    auto log = corvanta::testing::readFile(logFolder + "/performance.log");
    EXPECT_NE(log.find("\tprocess\t"), std::string::npos) << log;
    EXPECT_NE(log.find("\t" + folder.string() + "\tgit status --porcelain\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\t" + folder / "missing" + "\ttrue\n"), std::string::npos) << log; // failed runs too
    EXPECT_NE(log.find("\t\ttrue\n"), std::string::npos) << log; // no directory: empty context
}

} // namespace
