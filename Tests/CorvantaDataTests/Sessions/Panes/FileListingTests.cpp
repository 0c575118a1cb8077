/*
 * Checks how a worktree's files are listed and searched, with the real search tool wherever the
 * default runner is used. A FileListing holds a process runner and a shared FileListings: the
 * runner gives back output in which names end in NULs, the static readers files and hits turn it
 * into names and matches, and the FileListings keeps the reads in flight by worktree. Tests swap
 * the runner when they need a recorded, refused, stalled or held run. Failed, refused and
 * timed-out runs are expected to give empty results, not errors.
 */
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/Panes/FileListing.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/Processes/StandInTools.h"
#include "TestSupport/TemporaryDirectory.h"

#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvanta {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

// Each call makes a FileListings of its own, so two results of this function never join each
// other's reads. A test about shared reads must keep one FileListing and use it throughout.
FileListing listing(std::shared_ptr<ProcessRunner> runner = std::make_shared<FoundationProcessRunner>()) {
    return FileListing{std::move(runner), std::make_shared<FileListings>()};
}

// Makes the parent folders first, so a name such as "src/a/b.txt" works in an empty folder.
void write(const TemporaryDirectory& folder, const std::string& name, const std::string& content) {
    auto path = folder / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, content);
}

TEST(FileListingTests, listsTheFirstFiveThousandPathsInPathOrderWithHiddenFilesAndWithoutGit) {
    TemporaryDirectory worktree;
    std::filesystem::create_directories(worktree / "src");
    // The 6000 files stay empty, and each descriptor is closed at once so the loop does not run
    // out of them.
    for (int index = 0; index < 6000; ++index)
        close(open((worktree / fmt::format("src/f{:04}.txt", index)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC,
                   0644));
    write(worktree, ".hidden/config", "x\n");
    // ".git" sorts before ".hidden", so a listed git file would also push ".hidden/config" out of
    // first place.
    write(worktree, ".git/HEAD", "ref: refs/heads/main\n");
    write(worktree, ".git/objects/ab/cdef", "x\n");

    auto files = listing().listFiles(worktree.string());

    // Of the 5000 places ".hidden/config" takes one, which leaves 4999 for "src": f0000 to f4998.
    // The 1001 files after that are cut.
    ASSERT_EQ(files.size(), FileListing::mostFiles);
    EXPECT_EQ(files[0], ".hidden/config");
    EXPECT_EQ(files[1], "src/f0000.txt");
    EXPECT_EQ(files.back(), "src/f4998.txt");
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
    for (const auto& file : files)
        EXPECT_FALSE(file.starts_with(".git/")) << file;
}

TEST(FileListingTests, capsASearchAtTwoHundredLinesAndFiveMatchesAFile) {
    TemporaryDirectory worktree;
    // One match in each of 300 files keeps the limit of five a file out of play, so only the total
    // of 200 can cut the result.
    for (int index = 0; index < 300; ++index)
        write(worktree, fmt::format("f{:03}.txt", index), "needle: one\n");
    TemporaryDirectory small;
    write(small, "many.txt", "needle\nneedle\nneedle\nneedle\nneedle\nneedle\nneedle\n");
    write(small, ".git/config", "needle\n");
    write(small, ".env", "NEEDLE=1\n");

    auto hits = listing().search(worktree.string(), "needle");
    EXPECT_EQ(hits.size(), FileListing::mostSearchLines);
    for (const auto& hit : hits) {
        EXPECT_EQ(hit.line, 1);
        EXPECT_EQ(hit.text, "needle: one"); // the colon inside the text stays
        EXPECT_FALSE(hit.file.starts_with("./")) << hit.file;
    }

    // Smart case: an all-lower-case query matches either case; hidden files count, ".git" does not.
    auto few = listing().search(small.string(), "needle");
    EXPECT_EQ(
        std::count_if(few.begin(), few.end(), [](const SearchHit& hit) { return hit.file == "many.txt"; }),
        5);
    // Five of the seven lines in many.txt and the one in .env make six; a hit from .git/config
    // would make seven.
    EXPECT_EQ(few.size(), 6u);
    EXPECT_TRUE(std::any_of(few.begin(), few.end(), [](const SearchHit& hit) { return hit.file == ".env"; }));
    // An upper-case letter makes it case-sensitive.
    EXPECT_EQ(listing().search(small.string(), "NEEDLE"), (std::vector<SearchHit>{{".env", 1, "NEEDLE=1"}}));
}

TEST(FileListingTests, aQueryThatLooksLikeAnOptionIsSearchedAsTextAndRunsNothing) {
    TemporaryDirectory worktree;
    write(worktree, "notes.md", "run it with --pre=touch x to see\n");
    // A preprocessor that would leave a mark if the search tool ever ran it.
    write(worktree, "hook.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\ncat \"$1\"\n");
    // Without the execute bit the hook could not run at all, and the missing mark below would
    // prove nothing.
    std::filesystem::permissions(worktree / "hook.sh", std::filesystem::perms::owner_all);
    write(worktree, "hook-notes.md", "--pre=./hook.sh\n");

    struct Case {
        std::string query;
        std::vector<SearchHit> hits;
    };
    // Each query has to reach the tool as a pattern. Taken as an option, "--files" would list the
    // files; taken as text it occurs in none of them, so no hits are expected.
    for (const auto& c : std::vector<Case>{
             {"--pre=touch x", {{"notes.md", 1, "run it with --pre=touch x to see"}}},
             {"--pre=./hook.sh", {{"hook-notes.md", 1, "--pre=./hook.sh"}}},
             {"--files", {}},
         }) {
        EXPECT_EQ(listing().search(worktree.string(), c.query), c.hits) << c.query;
    }
    EXPECT_FALSE(std::filesystem::exists(worktree / "x"));
    // The hook finds its own folder through $0, so its mark would land here whatever the working
    // directory was.
    EXPECT_FALSE(std::filesystem::exists(worktree / "ran"));
}

TEST(FileListingTests, anEmptyQueryRunsNothingAndASpaceIsSearched) {
    auto runner = std::make_shared<testing::RecordingRunner>();
    TemporaryDirectory worktree;
    write(worktree, "a.txt", "no-space\ntwo words\n");
    EXPECT_TRUE(listing(runner).search(worktree.string(), "").empty());
    // Checked before the next search, which does run a command through the same runner.
    EXPECT_TRUE(runner->commands().empty());
    EXPECT_EQ(listing(runner).search(worktree.string(), " "),
              (std::vector<SearchHit>{{"a.txt", 2, "two words"}}));
}

TEST(FileListingTests, readsTheToolsOutputNameByName) {
    using namespace std::string_literals;
    struct Case {
        // The s suffix keeps the NULs, which would otherwise end the string. The literals are
        // split after \0 because a digit right behind it would join the escape: "\03" is one
        // character.
        std::string output;
        std::vector<SearchHit> hits;
    };
    // A record is the name, a NUL, the line number, a colon, the text and a line break. One
    // leading "./" goes, so "././b.txt" keeps its second. The name runs up to the NUL, whatever
    // line breaks or colons it holds. In the last case every record is dropped: "5" has no colon,
    // and then come an empty number, "abc", "-1" and "+2", where only plain digits count.
    for (const auto& c : std::vector<Case>{
             {"./a.txt\0"s
              "3:x:y\n",
              {{"a.txt", 3, "x:y"}}},
             {"././b.txt\0"s
              "1:z\n",
              {{"./b.txt", 1, "z"}}},
             {"c.txt\0"s
              "12:\n\n",
              {{"c.txt", 12, ""}}},
             {"./a\nb:1:c\0"s
              "7:t\n",
              {{"a\nb:1:c", 7, "t"}}},
             {"no nul\n"s
              "d.txt\0"s
              "5\nf\0"s
              ":x\ng\0"s
              "abc:x\nh\0"s
              "-1:x\nk\0"s
              "+2:x\n",
              {}},
         }) {
        EXPECT_EQ(FileListing::hits(c.output), c.hits) << c.output;
    }
    // Empty names are skipped, one "./" is removed from the front, and a last name with no NUL
    // behind it still counts.
    EXPECT_EQ(FileListing::files("./a\0\0././b\0c\nd:1\0e"s),
              (std::vector<std::string>{"a", "./b", "c\nd:1", "e"}));
}

TEST(FileListingTests, namesWithLineBreaksColonsAndDashesComeBackWhole) {
    TemporaryDirectory worktree;
    // These names break a reader that splits at line breaks or colons, and a tool that takes a
    // leading dash for an option or ":(glob)" for a git pattern.
    for (const auto* name : {"a\nb.txt", "c:1:d", "-rf", ":(glob)*.c"})
        write(worktree, name, "needle\n");
    auto files = listing().listFiles(worktree.string());
    // Path order goes by byte value here: "-" before ":" before the letters.
    EXPECT_EQ(files, (std::vector<std::string>{"-rf", ":(glob)*.c", "a\nb.txt", "c:1:d"}));
    auto hits = listing().search(worktree.string(), "needle");
    // The check does not count on any order among the files, so the hits are sorted by name first.
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.file < b.file; });
    EXPECT_EQ(hits, (std::vector<SearchHit>{{"-rf", 1, "needle"},
                                            {":(glob)*.c", 1, "needle"},
                                            {"a\nb.txt", 1, "needle"},
                                            {"c:1:d", 1, "needle"}}));
}

TEST(FileListingTests, aFailedOrImpossibleRunGivesNothing) {
    TemporaryDirectory worktree;
    auto missing = worktree / "gone";
    EXPECT_TRUE(listing().listFiles(missing).empty());
    EXPECT_TRUE(listing().search(missing, "x").empty());

    // The using line brings back the base's other run overloads, which the override would
    // otherwise hide.
    class Refusing : public ProcessRunner {
    public:
        using ProcessRunner::run;
        ProcessResult run(const std::vector<std::string>&, const std::optional<std::string>&,
                          const Environment&, std::optional<std::int64_t>, std::stop_token) override {
            // Stands for a tool that cannot be started: the error is thrown out of run instead of
            // coming back as a failed result, and must not reach the caller.
            throw std::system_error(ENOENT, std::generic_category(), "rg");
        }
    };
    EXPECT_TRUE(listing(std::make_shared<Refusing>()).listFiles(worktree.string()).empty());
    EXPECT_TRUE(listing(std::make_shared<Refusing>()).search(worktree.string(), "x").empty());
}

// A tool that never finishes (held by a named pipe, lost in an endless tree an agent left) is stopped at
// the time limit: the finder gets nothing instead of waiting, not even what was printed before, and
// the worktree's next read starts afresh.
TEST(FileListingTests, aRunPastTheTimeLimitIsStoppedAndFindsNothing) {
    using namespace std::chrono_literals;
    TemporaryDirectory worktree;
    write(worktree, "a.txt", "needle\n");
    struct Case {
        const char* name;
        std::string printed;
        std::function<bool(const FileListing&)> findsNothing;
    };
    const std::vector<Case> cases{
        {"list", "a.txt\\0",
         [&](const FileListing& files) { return files.listFiles(worktree.string()).empty(); }},
        {"search", "a.txt\\0001:needle\\n",
         [&](const FileListing& files) { return files.search(worktree.string(), "needle").empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::StandInTools tools;
        tools.addStalling("rg", c.printed);
        auto files = listing(tools.runner());
        // Kept short, as a stalled run costs each case this whole time.
        files.timeLimit = 300ms;

        EXPECT_TRUE(c.findsNothing(files));
        EXPECT_EQ(files.listings->count(), 0u);
        // The real tool finds the file: the empty answer above is the stopped stand-in's.
        EXPECT_FALSE(c.findsNothing(listing()));
    }
}

// A named pipe where the tool reads rules by itself (its own ".ignore" at the top, a ".gitignore"
// deeper down, one in a folder above the worktree, one reached through a link, a nested repository's
// exclude file, one in the worktree's git folder) would hold every list and search to the time
// limit: the tool then reads no rule file, and the finder still gets the files. A pipe the tool does
// not read keeps the rules applied.
TEST(FileListingTests, aNamedPipeAtARuleFileDoesNotHoldTheTool) {
    using namespace std::chrono_literals;
    struct Case {
        // Relative to the folder around the worktree "wt": ".gitignore" lies above the worktree,
        // "wt/.ignore" at its top.
        std::string pipe;
        // Where a link to the pipe is put, when the pipe is reached through one.
        std::string link;
        // True when the pipe is no rule file, so that .gitignore still hides ignored.txt.
        bool rulesRead = false;
    };
    const std::vector<Case> cases{
        {"wt/.ignore", "", false},        {"wt/sub/.gitignore", "", false},
        {"wt/sub/.rgignore", "", false},  {".gitignore", "", false},
        {".ignore", "", false},           {"pipe", "wt/sub/.ignore", false},
        {"pipe", ".rgignore", false},     {"wt/lib/.git/info/exclude", "", false},
        {"wt/.git/.ignore", "", false},   {"wt/.git/objects/.ignore", "", false},
        {"wt/sub/.ignore.txt", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pipe + (c.link.empty() ? "" : " through " + c.link));
        TemporaryDirectory folder;
        auto worktree = folder / "wt";
        write(folder, "wt/.gitignore", "ignored.txt\n");
        write(folder, "wt/ignored.txt", "needle\n");
        write(folder, "wt/sub/a.txt", "needle\n");
        // The tool applies a .gitignore only inside a git repository, which it recognises by this
        // folder.
        std::filesystem::create_directories(worktree + "/.git");
        std::filesystem::create_directories(std::filesystem::path(folder / c.pipe).parent_path());
        // Opening a named pipe for reading blocks until a writer comes, and here none does.
        ASSERT_EQ(mkfifo((folder / c.pipe).c_str(), 0600), 0);
        if (!c.link.empty())
            std::filesystem::create_symlink(folder / c.pipe, folder / c.link);
        auto files = listing();
        // Plenty for a real run. A held tool would be stopped at this limit and give an empty
        // list, which fails the comparison below.
        files.timeLimit = 20s;

        // ignored.txt shows up exactly when the rules are off. The pipe .ignore.txt is in neither
        // list, as it is not a regular file.
        auto expected = c.rulesRead ? std::vector<std::string>{".gitignore", "sub/a.txt"}
                                    : std::vector<std::string>{".gitignore", "ignored.txt", "sub/a.txt"};
        EXPECT_EQ(files.listFiles(worktree), expected);
        // Each expected file except .gitignore holds the word, hence one less: one hit with the
        // rules, two without.
        EXPECT_EQ(files.search(worktree, "needle").size(), expected.size() - 1);
    }
}

// Holds the first run until it is released, counting runs.
class GatedRunner : public ProcessRunner {
public:
    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>&, const std::optional<std::string>&, const Environment&,
                      std::optional<std::int64_t>, std::stop_token) override {
        std::unique_lock lock(mutex_);
        ++runs;
        entered_.notify_all();
        // Waiting gives up the mutex, so waitForRun and release can get in. The gate stays open
        // once released, and later runs pass straight through.
        released_.wait(lock, [&] { return open; });
        return ProcessResult{0, std::string("b\0a\0", 4), "", false}; // names end in NULs
    }
    void waitForRun() {
        std::unique_lock lock(mutex_);
        // Looks at the count and not at the signal alone, so a run that entered before this call
        // is noticed too. After ten seconds the test is marked as failed instead of hanging.
        ASSERT_TRUE(entered_.wait_for(lock, std::chrono::seconds(10), [&] { return runs > 0; }));
    }
    void release() {
        std::lock_guard lock(mutex_);
        open = true;
        released_.notify_all();
    }
    int count() {
        std::lock_guard lock(mutex_);
        return runs;
    }

private:
    std::mutex mutex_;
    std::condition_variable entered_;
    std::condition_variable released_;
    int runs = 0;
    bool open = false;
};

TEST(FileListingTests, callersOfOneWorktreeShareTheReadInFlightAndALaterCallReadsAgain) {
    auto runner = std::make_shared<GatedRunner>();
    auto files = listing(runner);
    std::vector<std::string> first;
    // The reader thread owns first until it is joined; it is looked at only after that.
    std::thread reader([&] { first = files.listFiles("/worktree"); });
    // Without this wait the join below could come before the reader's own and start a read itself.
    runner->waitForRun();

    // A caller arriving now finds the read in flight and takes it instead of starting its own.
    std::promise<std::vector<std::string>> unused;
    // The future offered here is not taken up, because a read already exists, so its promise never
    // needs a value.
    auto [joined, started] = files.listings->join("/worktree", unused.get_future().share());
    EXPECT_FALSE(started);
    // Another worktree has a read of its own.
    std::promise<std::vector<std::string>> other;
    EXPECT_TRUE(files.listings->join("/other", other.get_future().share()).second);
    // An entry made by join lasts until finish. Left in place, this one would make the count below
    // 1.
    files.listings->finish("/other");

    runner->release();
    reader.join();
    // Both callers see the result of the one run, in the order it was printed: nothing sorts the
    // names after the tool.
    EXPECT_EQ(joined.get(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(first, joined.get());
    EXPECT_EQ(files.listings->count(), 0u);

    // A result kept from the first read would leave the run count at 1.
    EXPECT_EQ(files.listFiles("/worktree"), first);
    EXPECT_EQ(runner->count(), 2);
}

} // namespace
} // namespace corvanta
