#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "TestSupport/TemporaryDirectory.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanta;
using corvanta::testing::readFile;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

const Date stamp = Date::fromUtc(2025, 3, 4, 5, 6, 7).adding(0.089);

class PerformanceLogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        logDirectory = folder / "logs";
        setenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY", logDirectory.c_str(), 1);
        unsetenv("CORVANTA_PERFORMANCE_LOG");
        PerformanceLog::setEnabled(false);
    }
    void TearDown() override {
        PerformanceLog::waitUntilWritten();
        unsetenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY");
        unsetenv("CORVANTA_PERFORMANCE_LOG");
        PerformanceLog::setEnabled(false);
    }
    static void setModified(const std::string& path, Date when) {
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when.secondsSince1970);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    TemporaryDirectory folder;
    std::string logDirectory;
};

TEST(PerformanceLogLines, TimingLineFormat) {
    EXPECT_EQ(PerformanceLog::timingLine(stamp, PerformanceLog::Kind::process, 0.25, "/repo", "git status"),
              "2025-03-04T05:06:07.089Z\tprocess\t   0.250\t/repo\tgit status\n");
    EXPECT_EQ(PerformanceLog::timingLine(stamp, PerformanceLog::Kind::network, 12345.5, "", "gh"),
              "2025-03-04T05:06:07.089Z\tnetwork\t12345.500\t\tgh\n");
    EXPECT_EQ(PerformanceLog::timingLine(stamp, PerformanceLog::Kind::cacheHit, 0, "", "x"),
              "2025-03-04T05:06:07.089Z\tcache-hit\t   0.000\t\tx\n");
    EXPECT_EQ(PerformanceLog::word(PerformanceLog::Kind::cacheMiss), "cache-miss");
}

TEST(PerformanceLogLines, MessageLineStaysOnOneLine) {
    EXPECT_EQ(PerformanceLog::messageLine(stamp, "one\ntwo\nthree", true),
              "2025-03-04T05:06:07.089Z\terror\tone \u23CE two \u23CE three\n");
    EXPECT_EQ(PerformanceLog::messageLine(stamp, "a\tb\x1b[0m", false),
              "2025-03-04T05:06:07.089Z\tnote\ta\\u{09}b\\u{1B}[0m\n");
}

TEST(PerformanceLogLines, MessageLineRedactsUrlCredentials) {
    auto line = PerformanceLog::messageLine(
        stamp, "push to https://user:ghp_secret@github.com/acme/app.git failed; see https://github.com/a@b",
        true);
    EXPECT_EQ(line.find("ghp_secret"), std::string::npos) << line;
    EXPECT_NE(line.find("https://***@github.com/acme/app.git"), std::string::npos) << line;
    EXPECT_NE(line.find("https://github.com/a@b"), std::string::npos) << line;
}

TEST(PerformanceLogLines, LinesStayUtf8WhateverTheirInput) {
    struct Case {
        std::string line;
        std::string expected;
    } cases[] = {
        {PerformanceLog::timingLine(stamp, PerformanceLog::Kind::process, 1, "/repo/caf\xE9", "git status"),
         "2025-03-04T05:06:07.089Z\tprocess\t   1.000\t/repo/caf\uFFFD\tgit status\n"},
        {PerformanceLog::timingLine(stamp, PerformanceLog::Kind::network, 1, "", "gh \xC3"),
         "2025-03-04T05:06:07.089Z\tnetwork\t   1.000\t\tgh \uFFFD\n"},
        {PerformanceLog::messageLine(stamp, "bad \xFF\xFE byte", true),
         "2025-03-04T05:06:07.089Z\terror\tbad \uFFFD\uFFFD byte\n"},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.line, c.expected);
}

TEST(PerformanceLogLines, NewestKeepsWholeLinesWithinBudget) {
    EXPECT_EQ(PerformanceLog::newest("aa\nbb\ncc\n", 6), "bb\ncc\n");
    EXPECT_EQ(PerformanceLog::newest("aa\nbb\ncc\n", 5), "cc\n");
    EXPECT_EQ(PerformanceLog::newest("aa\n\n\nbb", 100), "aa\nbb\n");
    EXPECT_EQ(PerformanceLog::newest("short\nthe-last-line-is-long\n", 8), "");
    EXPECT_EQ(PerformanceLog::newest("a\nvery-long-line\nb\nc\n", 6), "b\nc\n");
    EXPECT_EQ(PerformanceLog::newest("", 10), "");
}

TEST(PerformanceLogLines, KeepsOnlyLinesYoungerThanADay) {
    auto now = Date::fromUtc(2025, 3, 5);
    EXPECT_TRUE(PerformanceLog::keeps(now.adding(-86399), now));
    EXPECT_FALSE(PerformanceLog::keeps(now.adding(-86400), now));
}

TEST_F(PerformanceLogFiles, EnabledAnswerIsCachedForFiveSeconds) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PerformanceLog::isEnabled(start));
    PerformanceLog::setEnabled(true);
    EXPECT_TRUE(fs::exists(PerformanceLog::switchFile()));
    EXPECT_TRUE(PerformanceLog::isEnabled(start));
    // Deleted by hand: the cached answer holds for five seconds.
    fs::remove(PerformanceLog::switchFile());
    EXPECT_TRUE(PerformanceLog::isEnabled(start + std::chrono::milliseconds(4900)));
    EXPECT_FALSE(PerformanceLog::isEnabled(start + std::chrono::milliseconds(10000)));
}

TEST_F(PerformanceLogFiles, EnvironmentVariableSwitchesOnRegardlessOfSwitchFile) {
    setenv("CORVANTA_PERFORMANCE_LOG", "", 1);
    PerformanceLog::setEnabled(false);
    EXPECT_TRUE(PerformanceLog::isEnabled());
}

TEST_F(PerformanceLogFiles, WritesTimingAndMessageLinesPrivately) {
    PerformanceLog::setEnabled(true);
    PerformanceLog::record(PerformanceLog::Kind::process, "git status", 0.25, "/repo");
    PerformanceLog::record(true, "summary");
    PerformanceLog::recordMessage("bad\nthing", true, true);
    PerformanceLog::recordMessage("ignored", false, false);
    PerformanceLog::waitUntilWritten();

    auto timing = readFile(PerformanceLog::file());
    EXPECT_NE(timing.find("\tprocess\t   0.250\t/repo\tgit status\n"), std::string::npos) << timing;
    EXPECT_NE(timing.find("\tcache-hit\t   0.000\t\tsummary\n"), std::string::npos) << timing;
    auto messages = readFile(PerformanceLog::messagesFile());
    EXPECT_NE(messages.find("\terror\tbad \u23CE thing\n"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("ignored"), std::string::npos);

    struct stat info {};
    ASSERT_EQ(stat(logDirectory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(PerformanceLog::file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PerformanceLogFiles, TimeRecordsEvenWhenTheOperationThrows) {
    PerformanceLog::setEnabled(true);
    EXPECT_EQ(PerformanceLog::time(PerformanceLog::Kind::network, "ok", "ctx", [] { return 7; }), 7);
    EXPECT_THROW(PerformanceLog::time(PerformanceLog::Kind::network, "fails", "ctx",
                                      []() -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
    PerformanceLog::waitUntilWritten();
    auto timing = readFile(PerformanceLog::file());
    EXPECT_NE(timing.find("\tctx\tok\n"), std::string::npos);
    EXPECT_NE(timing.find("\tctx\tfails\n"), std::string::npos);
}

TEST_F(PerformanceLogFiles, OffWritesNothing) {
    PerformanceLog::record(PerformanceLog::Kind::process, "x", 1, "");
    PerformanceLog::waitUntilWritten();
    EXPECT_FALSE(fs::exists(logDirectory));
}

TEST_F(PerformanceLogFiles, NeverWritesThroughAPlantedLink) {
    fs::create_directories(logDirectory);
    std::string target = folder / "victim";
    writeFile(target, "precious\n");
    fs::create_symlink(target, PerformanceLog::file());
    PerformanceLog::append(PerformanceLog::file(), "line\n");
    EXPECT_EQ(readFile(target), "precious\n");
    EXPECT_FALSE(fs::is_symlink(PerformanceLog::file()));
    EXPECT_EQ(readFile(PerformanceLog::file()), "line\n");
}

// Another account's id, for files and folders an agent planted; changing owners needs root.
constexpr uid_t otherAccount = 65534;

bool isRoot() {
    return geteuid() == 0;
}

TEST_F(PerformanceLogFiles, AFolderOfAnotherAccountIsNotUsed) {
    if (!isRoot())
        GTEST_SKIP() << "giving a folder to another account needs root";
    struct Case {
        const char* name;
        mode_t mode;
    } cases[] = {{"open to all", 0777}, {"private to its owner", 0700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(logDirectory);
        fs::create_directories(logDirectory);
        ASSERT_EQ(chown(logDirectory.c_str(), otherAccount, otherAccount), 0);
        ASSERT_EQ(chmod(logDirectory.c_str(), c.mode), 0);
        // Switched on without a switch file, which could not be written there either.
        setenv("CORVANTA_PERFORMANCE_LOG", "1", 1);
        PerformanceLog::setEnabled(true);
        ASSERT_TRUE(PerformanceLog::isEnabled());
        PerformanceLog::record(PerformanceLog::Kind::process, "git status", 0.25, "/repo");
        PerformanceLog::recordMessage("note", false, true);
        PerformanceLog::waitUntilWritten();
        EXPECT_TRUE(fs::is_empty(logDirectory));
        struct stat info {};
        ASSERT_EQ(stat(logDirectory.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.mode);
        EXPECT_EQ(info.st_uid, otherAccount);
    }
}

TEST_F(PerformanceLogFiles, PlantedFilesNeitherBlockNorReceiveLines) {
    // Each planted in place of a log file or the sweep stamp: none may block the log's queue, and
    // none is written through.
    struct Case {
        const char* name;
        std::function<std::string()> path;
        bool fifo;
    } cases[] = {
        {"FIFO as performance.log", [] { return PerformanceLog::file(); }, true},
        {"FIFO as messages.log", [] { return PerformanceLog::messagesFile(); }, true},
        {"FIFO as the sweep stamp", [] { return PerformanceLog::sweepStampPath(PerformanceLog::file()); },
         true},
        {"another account's performance.log", [] { return PerformanceLog::file(); }, false},
        {"another account's messages.log", [] { return PerformanceLog::messagesFile(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.fifo && !isRoot())
            continue;
        fs::remove_all(logDirectory);
        ASSERT_TRUE(fs::create_directories(logDirectory));
        fs::permissions(logDirectory, fs::perms::owner_all);
        auto planted = c.path();
        if (c.fifo) {
            ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
        } else {
            writeFile(planted, "theirs\n");
            ASSERT_EQ(chown(planted.c_str(), otherAccount, otherAccount), 0);
        }
        PerformanceLog::setEnabled(true);
        PerformanceLog::record(PerformanceLog::Kind::process, "git status", 0.25, "/repo");
        PerformanceLog::recordMessage("a note", false, true);
        // Blocked on a FIFO, the queue would never drain: wait with a generous bound instead.
        auto drained = std::async(std::launch::async, [] { PerformanceLog::waitUntilWritten(); });
        ASSERT_EQ(drained.wait_for(std::chrono::seconds(60)), std::future_status::ready);

        struct stat info {};
        for (const auto& log : {PerformanceLog::file(), PerformanceLog::messagesFile()}) {
            ASSERT_EQ(lstat(log.c_str(), &info), 0) << log;
            EXPECT_TRUE(S_ISREG(info.st_mode)) << log;
            EXPECT_EQ(info.st_uid, geteuid()) << log;
            EXPECT_EQ(readFile(log).find("theirs"), std::string::npos) << log;
        }
        EXPECT_NE(readFile(PerformanceLog::file()).find("\tgit status\n"), std::string::npos);
        EXPECT_NE(readFile(PerformanceLog::messagesFile()).find("\ta note\n"), std::string::npos);
    }
}

TEST_F(PerformanceLogFiles, EmptyDirectoryMeansNoFileWork) {
    setenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY", "", 1);
    setenv("CORVANTA_PERFORMANCE_LOG", "1", 1);
    PerformanceLog::setEnabled(false);
    EXPECT_EQ(PerformanceLog::file(), "/performance.log");
    EXPECT_EQ(PerformanceLog::messagesFile(), "/messages.log");
    PerformanceLog::record(PerformanceLog::Kind::process, "x", 1, "");
    PerformanceLog::recordMessage("m", true, true);
    PerformanceLog::waitUntilWritten();
    EXPECT_FALSE(fs::exists("/performance.log.swept"));
}

TEST_F(PerformanceLogFiles, SweepRunsHourlyAndDropsOldAndUnstampedLines) {
    fs::create_directories(logDirectory);
    auto path = PerformanceLog::file();
    auto now = Date::fromUtc(2025, 3, 5, 12);
    auto young = now.adding(-3600).iso8601Milliseconds() + "\tprocess\t   1.000\t\tyoung\n";
    auto old = now.adding(-90000).iso8601Milliseconds() + "\tprocess\t   1.000\t\told\n";
    auto content = young + old + "garbage line\n";
    writeFile(path, content);
    writeFile(PerformanceLog::sweepStampPath(path), "");

    setModified(PerformanceLog::sweepStampPath(path), now.adding(-59 * 60));
    PerformanceLog::sweep(path, now);
    EXPECT_EQ(readFile(path), content);

    setModified(PerformanceLog::sweepStampPath(path), now.adding(-61 * 60));
    PerformanceLog::sweep(path, now);
    EXPECT_EQ(readFile(path), young);
    struct stat info {};
    ASSERT_EQ(stat(PerformanceLog::sweepStampPath(path).c_str(), &info), 0);
    EXPECT_GT(static_cast<double>(info.st_mtim.tv_sec), now.secondsSince1970 - 60);
}

TEST_F(PerformanceLogFiles, SweepThatDropsNothingStillMovesTheStamp) {
    fs::create_directories(logDirectory);
    auto path = PerformanceLog::file();
    auto now = Date::now();
    auto line = now.adding(-10).iso8601Milliseconds() + "\tprocess\t   1.000\t\tx\n";
    writeFile(path, line);
    PerformanceLog::sweep(path, now); // no stamp yet: the last sweep was infinitely long ago
    EXPECT_EQ(readFile(path), line);
    struct stat info {};
    ASSERT_EQ(stat(PerformanceLog::sweepStampPath(path).c_str(), &info), 0);
    EXPECT_GE(static_cast<double>(info.st_mtim.tv_sec), now.secondsSince1970 - 5);
}

TEST_F(PerformanceLogFiles, TrimCutsOnlyFilesAboveTheCap) {
    fs::create_directories(logDirectory);
    auto path = PerformanceLog::file();
    writeFile(path, "0123456789\nabcdefghi\n"); // 21 bytes
    PerformanceLog::trim(path, 21, 10);
    EXPECT_EQ(readFile(path), "0123456789\nabcdefghi\n");
    PerformanceLog::trim(path, 20, 10);
    EXPECT_EQ(readFile(path), "abcdefghi\n");
}

TEST_F(PerformanceLogFiles, FileWrittenFromInvalidUtf8CanStillBeTrimmed) {
    PerformanceLog::setEnabled(true);
    PerformanceLog::record(PerformanceLog::Kind::process, "old", 1, "/repo/\xFF");
    PerformanceLog::record(PerformanceLog::Kind::process, "new", 1, "/repo");
    PerformanceLog::waitUntilWritten();
    auto path = PerformanceLog::file();
    PerformanceLog::trim(path, 1, 60);
    auto trimmed = readFile(path);
    EXPECT_EQ(trimmed.find("old"), std::string::npos) << trimmed;
    EXPECT_NE(trimmed.find("\t/repo\tnew\n"), std::string::npos) << trimmed;
}

TEST_F(PerformanceLogFiles, TrimAtTheRealCap) {
    fs::create_directories(logDirectory);
    auto path = PerformanceLog::file();
    // A sparse run of NUL bytes is one huge line ahead of the real lines at the end, so the file
    // reaches the cap without writing 100 MiB.
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += "line " + std::to_string(i) + "\n";
    std::string tail = "\n" + lines;
    { std::ofstream create(path); }
    fs::resize_file(path, PerformanceLog::sizeCap - tail.size());
    {
        std::ofstream append(path, std::ios::app | std::ios::binary);
        append << tail;
    }
    ASSERT_EQ(fs::file_size(path), PerformanceLog::sizeCap);
    PerformanceLog::trim(path);
    EXPECT_EQ(fs::file_size(path), PerformanceLog::sizeCap);
    {
        std::ofstream append(path, std::ios::app | std::ios::binary);
        append << "y\n";
    }
    PerformanceLog::trim(path);
    EXPECT_EQ(readFile(path), lines + "y\n");
}

} // namespace
