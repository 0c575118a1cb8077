/*
 * Checks how git's patch text becomes DiffFile values, first on tables of hand-written text and
 * then on the output of real git in scratch repositories. There are two ways in:
 * `DiffParser::parse(text)` finds the files from the patch's own headers, while `parseRawChanges`
 * reads git's list of changed paths, which then decides the files and leaves only their lines to
 * the patch. The repository tests commit a base, change the working tree, stage everything and
 * compare the index with that commit, so deletions and new files show up as well.
 */
#include "CorvantaDomain/Diffs/DiffParser.h"
#include "TestSupport/ScratchGit.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <unordered_set>

using namespace corvanta;
using Kind = DiffLine::Kind;

namespace {

// These three build expected lines. The text goes in without the leading marker byte, since the
// kind already stands for it.
DiffLine context(std::string text) {
    return {Kind::context, std::move(text)};
}
DiffLine addition(std::string text) {
    return {Kind::addition, std::move(text)};
}
DiffLine deletion(std::string text) {
    return {Kind::deletion, std::move(text)};
}

TEST(DiffParser, ReadsFilesHunksAndLines) {
    // The second hunk header leaves out its counts, and the note about the missing newline must
    // not become a line.
    const std::string text = "diff --git a/src/main.c b/src/main.c\n"
                             "index 83db48f..bf269f4 100644\n"
                             "--- a/src/main.c\n"
                             "+++ b/src/main.c\n"
                             "@@ -12,5 +14,7 @@ int main(void)\n"
                             " keep\n"
                             "-old\n"
                             "+new\n"
                             "+more\n"
                             "\\ No newline at end of file\n"
                             "@@ -40 +43 @@\n"
                             "-x\n"
                             "+y\n"
                             "diff --git a/README b/README\n"
                             "--- a/README\n"
                             "+++ b/README\n"
                             "@@ -1,2 +1,2 @@\n"
                             "-a\n"
                             "+b\n";
    auto files = DiffParser::parse(text);
    ASSERT_EQ(files.size(), 2u);
    const DiffFile expected(
        "src/main.c",
        {DiffHunk{12, 14, {context("keep"), deletion("old"), addition("new"), addition("more")}},
         DiffHunk{40, 43, {deletion("x"), addition("y")}}});
    // Path and hunks are compared one by one, because the parsed file also carries the mode from
    // its index line, which `expected` does not have.
    EXPECT_EQ(files[0].path, expected.path);
    EXPECT_EQ(files[0].hunks, expected.hunks);
    EXPECT_EQ(files[0].newMode, "100644");
    EXPECT_EQ(files[0].kindText(), "");
    EXPECT_FALSE(files[0].isNew);
    // The totals run over both hunks: "new", "more" and "y" are added, "old" and "x" deleted.
    EXPECT_EQ(files[0].additions, 3);
    EXPECT_EQ(files[0].deletions, 2);
    EXPECT_EQ(files[1].path, "README");
    EXPECT_EQ(files[1].hunks.size(), 1u);
}

// The new side names the file, and the old side does so when the new one is missing or /dev/null.
// A file is new when its old side is exactly /dev/null or its header says so. Only git's own a/
// and b/ prefixes are dropped, each on its own side, so "+++ c/x" keeps its c/.
TEST(DiffParser, PathsAndNewness) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, bool>> files; // path, isNew
    } cases[] = {
        {"empty", "", {}},
        {"only a trailing line feed", "\n", {}},
        {"binary file",
         "diff --git a/x.png b/x.png\nindex 1..2 100644\nBinary files a/x.png and b/x.png differ\n",
         {{"x.png", false}}},
        {"mode change", "diff --git a/s b/s\nold mode 100644\nnew mode 100755\n", {{"s", false}}},
        {"pure rename",
         "diff --git a/x b/y\nsimilarity index 100%\nrename from x\nrename to y\n",
         {{"y", false}}},
        {"empty new file",
         "diff --git a/e b/e\nnew file mode 100644\nindex 0000000..e69de29\n",
         {{"e", true}}},
        {"new file",
         "diff --git a/x b/x\nnew file mode 100644\n--- /dev/null\n+++ b/x\n@@ -0,0 +1 @@\n+a\n",
         {{"x", true}}},
        {"deleted file",
         "diff --git a/x b/x\ndeleted file mode 100644\n--- a/x\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n",
         {{"x", false}}},
        {"rename with changes",
         "diff --git a/old b/new\n--- a/old\n+++ b/new\n@@ -1 +1 @@\n-a\n+b\n",
         {{"new", false}}},
        {"prefix b/ on the old side", "--- b/x\n+++ c/x\n@@ -1 +1 @@\n-a\n+b\n", {{"c/x", false}}},
        {"no prefix", "--- src/x\n+++ src/x\n@@ -1 +1 @@\n-a\n+b\n", {{"src/x", false}}},
        {"old side only", "--- a/src/x\n@@ -1 +1 @@\n-a\n", {{"src/x", false}}},
        // Git quotes unusual names; the prefix is inside the quotes.
        {"quoted name decoded",
         "--- \"a/t\\303\\251\"\n+++ \"b/t\\303\\251\"\n@@ -1 +1 @@\n-a\n+b\n",
         {{"t\xC3\xA9", false}}},
        {"quoted new file",
         "--- /dev/null\n+++ \"b/new\\nline \\\"q\\\" \\\\ \\t\"\n@@ -0,0 +1 @@\n+a\n",
         {{"new\nline \"q\" \\ \t", true}}},
        {"quoted deleted file", "--- \"a/gone\\t\"\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n", {{"gone\t", false}}},
        {"quoted name without a prefix",
         "--- \"x\\ty\"\n+++ \"x\\ty\"\n@@ -1 +1 @@\n-a\n+b\n",
         {{"x\ty", false}}},
        {"malformed quoting kept verbatim",
         "--- \"a/open\n+++ \"b/open\n@@ -1 +1 @@\n-a\n+b\n",
         {{"\"b/open", false}}},
        {"/dev/null with a trailing tab is a path",
         "--- /dev/null\t\n+++ b/x\n@@ -1 +1 @@\n+a\n",
         {{"x", false}}},
        {"a name with a space without git's closing tab",
         "--- a/n s.txt\t\n+++ b/n s.txt\t\n@@ -1 +1 @@\n-a\n+b\n",
         {{"n s.txt", false}}},
        {"both sides /dev/null", "--- /dev/null\n+++ /dev/null\n@@ -1 +1 @@\n+a\n", {}},
        {"text before the first header",
         "From abc\nSubject: x\n\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n",
         {{"x", false}}},
        // Once a hunk is open its "--- " and "+++ " lines are diff lines: files need "diff --git ".
        {"second file without a git header",
         "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n--- a/y\n+++ b/y\n@@ -1 +1 @@\n-c\n",
         {{"x", false}}},
        {"paths reset at each header",
         "diff --git a/x b/x\n--- a/x\n+++ b/x\ndiff --git a/y b/y\nindex 1..2\n",
         {{"x", false}, {"y", false}}},
        // Without --- and +++ lines only a header naming one file both sides names it.
        {"header of two names without a rename", "diff --git a/x b/y\nindex 1..2 100644\n", {}},
    };
    // The whole list is compared, so the number and order of files count too, and an empty
    // expectation means that the text yields no file at all.
    for (auto& c : cases) {
        auto files = DiffParser::parse(c.text);
        std::vector<std::pair<std::string, bool>> found;
        for (auto& file : files)
            found.emplace_back(file.path, file.isNew);
        EXPECT_EQ(found, c.files) << c.name;
    }
}

// What git's extended header says of a file is its kind, as the review names it.
TEST(DiffParser, KindsFromTheExtendedHeader) {
    // A kind is made of parts joined by a middle dot: what happened to the file, then what sort of
    // file it is. Mode 120000 is git's symbolic link and 160000 a submodule. An ordinary change of
    // lines, as in the last row, has an empty kind.
    const struct {
        const char* text;
        const char* kind;
    } cases[] = {
        {"diff --git a/x.png b/x.png\nindex 1..2 100644\nBinary files a/x.png and b/x.png differ\n",
         "binary"},
        {"diff --git a/s b/s\nold mode 100644\nnew mode 100755\n", "mode 100644 \u2192 100755"},
        {"diff --git a/x b/y\nsimilarity index 100%\nrename from x\nrename to y\n", "renamed from x"},
        {"diff --git a/x b/\"y\\tz\"\nsimilarity index 90%\ncopy from x\ncopy to \"y\\tz\"\n--- a/x\n"
         "+++ \"b/y\\tz\"\n@@ -1 +1 @@\n-a\n+b\n",
         "copied from x"},
        {"diff --git a/e b/e\nnew file mode 100644\nindex 0000000..e69de29\n", "new file \u00b7 empty"},
        {"diff --git a/l b/l\nnew file mode 120000\n--- /dev/null\n+++ b/l\n@@ -0,0 +1 @@\n+target\n",
         "new file \u00b7 link"},
        {"diff --git a/m b/m\ndeleted file mode 160000\n--- a/m\n+++ /dev/null\n@@ -1 +0,0 @@\n"
         "-Subproject commit 1\n",
         "deleted \u00b7 submodule"},
        {"diff --git a/k b/k\nindex 1..2 100644\n--- a/k\n+++ b/k\n@@ -1 +1 @@\n-a\n+b\n", ""},
    };
    for (const auto& c : cases) {
        auto files = DiffParser::parse(c.text);
        // The check has to stop the test here, as the next line reads the first file.
        ASSERT_EQ(files.size(), 1u) << c.text;
        EXPECT_EQ(files[0].kindText(), c.kind) << c.text;
    }
}

TEST(DiffParser, SecondFileWithoutHeaderIsReadAsLinesOfTheFirst) {
    auto files = DiffParser::parse("--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n--- a/y\n+++ b/y\n");
    ASSERT_EQ(files.size(), 1u);
    // Only the first byte is taken as the marker, so "--- a/y" leaves "-- a/y" and "+++ b/y"
    // leaves "++ b/y". The hunk's counts do not close it: one old line was announced, yet two
    // deletions are kept.
    EXPECT_EQ(files[0].hunks[0].lines,
              (std::vector<DiffLine>{deletion("a"), deletion("-- a/y"), addition("++ b/y")}));
}

TEST(DiffParser, HunkLinesByTheirFirstByte) {
    // A space, plus or minus as first byte makes a line. The empty line, the backslash note, the
    // question mark and the tab are skipped without ending the hunk, so the lines after them still
    // belong to it.
    const std::string text = "--- a/x\n+++ b/x\n@@ -1,3 +1,3 @@\n"
                             " ctx\n"
                             "\n" // an empty line is no context line
                             "\\ No newline at end of file\n"
                             "?odd\n"
                             "+\n"       // an added empty line
                             "-gone\r\n" // carriage returns stay in the content
                             "+\xC3\xA9t\xC3\xA9\n"
                             "\t-tab first\n";
    auto files = DiffParser::parse(text);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].hunks.size(), 1u);
    EXPECT_EQ(files[0].hunks[0].lines,
              (std::vector<DiffLine>{context("ctx"), addition(""), deletion("gone\r"),
                                     addition("\xC3\xA9t\xC3\xA9")}));
    // The empty added line counts like any other, which makes two additions.
    EXPECT_EQ(files[0].additions, 2);
    EXPECT_EQ(files[0].deletions, 1);
}

// An unreadable number becomes 0 and never costs the hunk or the file. A value too large for 64
// bits also gives 0 rather than the nearest limit, while the largest one that fits is kept.
TEST(DiffParser, HunkHeaderStartNumbers) {
    // One header below is split into two string literals because a hexadecimal escape runs on as
    // long as digits follow: written together, the 12 would become part of the escape for the
    // second byte of é.
    struct Case {
        std::string header;
        std::int64_t oldStart, newStart;
    } cases[] = {
        {"@@ -12,5 +14,7 @@ func f()", 12, 14},
        {"@@ -0,0 +1,3 @@", 0, 1},
        {"@@ -5 +7 @@", 5, 7},
        {"@@   -5    +7   @@", 5, 7},             // empty pieces dropped
        {"@@ -x +y @@", 0, 0},                    // no digits after the sign
        {"@@ -5", 5, 5},                          // one value gives both
        {"@@ ", 0, 0},                            // none gives zeros
        {"@@ -12abc +3", 12, 3},                  // the leading digits only
        {"@@ -99999999999999999999 +4 @@", 0, 4}, // does not fit
        {"@@ -\xD9\xA1\xD9\xA2 +4 @@", 0, 4},     // Arabic-Indic digits are numeric but not decimal text
        {"@@ -1\xC2\xBD +4 @@", 0, 4},            // "1½": a numeric run that is not a decimal integer
        {"@@ \xC3\xA9"
         "12 +4 @@",
         12, 4}, // the dropped sign may be any character
        {"@@ -9223372036854775807 +1 @@", INT64_MAX, 1},
    };
    for (auto& c : cases) {
        // Each header goes into the smallest file that can hold it. The added line after it gives
        // the hunk some content.
        auto files = DiffParser::parse("--- a/x\n+++ b/x\n" + c.header + "\n+a\n");
        ASSERT_EQ(files.size(), 1u) << c.header;
        ASSERT_EQ(files[0].hunks.size(), 1u) << c.header;
        EXPECT_EQ(files[0].hunks[0].oldStart, c.oldStart) << c.header;
        EXPECT_EQ(files[0].hunks[0].newStart, c.newStart) << c.header;
    }
}

TEST(DiffParser, HunkIndexContainingANewLine) {
    // Context and added lines occupy the new side. The first hunk starts at 3 and has two of them,
    // so it covers 3 and 4; the second starts at 5 and covers 5 and 6; the third has none and
    // covers nothing.
    const DiffFile file("x",
                        {DiffHunk{1, 3, {context("a"), deletion("b"), deletion("c"), addition("d")}},
                         DiffHunk{10, 5, {addition("e"), context("f")}}, DiffHunk{20, 20, {deletion("g")}}});
    struct Case {
        std::optional<std::int64_t> line;
        std::optional<std::size_t> index;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {2, std::nullopt},
        {3, 0},
        {4, 0},
        {5, 1}, // just past the first hunk's new side: deletions do not count
        {6, 1},
        {7, std::nullopt},
        {20, std::nullopt}, // a hunk of deletions only has no new-side lines
        {INT64_MIN, std::nullopt},
        {INT64_MAX, std::nullopt},
    };
    // The -1 only labels a failed case without a line; the lookup itself gets the empty optional.
    for (auto& c : cases)
        EXPECT_EQ(file.hunkIndex(c.line), c.index) << c.line.value_or(-1);

    // The distance from INT64_MIN to INT64_MAX does not fit into a signed 64-bit number. A lookup
    // that simply subtracted the start from the line would overflow here.
    const DiffFile extreme("y", {DiffHunk{0, INT64_MIN, {context("a")}}});
    EXPECT_EQ(extreme.hunkIndex(INT64_MAX), std::nullopt);
    EXPECT_EQ(extreme.hunkIndex(INT64_MIN), 0u);
}

TEST(DiffFile, ValuesAndHashesCompareFieldByField) {
    std::vector<DiffHunk> hunks = {DiffHunk{1, 1, {addition("a"), deletion("b"), deletion("c")}}};
    // Both files share the same hunks, so only the path can tell them apart.
    const DiffFile first("one", hunks), second("two", hunks);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, DiffFile("one", hunks));
    // One differing constructor argument is enough to make two files unequal, even with the same
    // path and hunks.
    EXPECT_NE(first, DiffFile("one", hunks, true));
    // The constructor counts these from the hunks; nobody passes them in.
    EXPECT_EQ(first.additions, 1);
    EXPECT_EQ(first.deletions, 2);
    EXPECT_EQ(first.id(), "one");
    // Equal files must also hash alike, or the set would keep the repeated "one" as a third
    // element.
    std::unordered_set<DiffFile> set = {first, second, DiffFile("one", hunks)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(DiffParser, ReadsWhatGitPrints) {
    corvanta::testing::TemporaryDirectory repository;
    const std::string root = repository.string();
    corvanta::testing::git(root, {"init", "-q"});
    corvanta::testing::writeFile(repository / "kept.txt",
                                 "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n");
    corvanta::testing::writeFile(repository / "gone.txt", "bye\n");
    corvanta::testing::writeFile(repository / "crlf.txt", "a\r\nb\r\n");
    // The length is given because the text begins with a zero byte, at which a plain C string
    // would end. That byte is also what makes git treat the file as binary.
    corvanta::testing::writeFile(repository / "bin.dat", std::string("\0\1\2", 3));
    corvanta::testing::git(root, {"add", "-A"});
    corvanta::testing::git(root, {"commit", "-q", "-m", "base"});

    corvanta::testing::writeFile(repository / "kept.txt",
                                 "one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven");
    std::filesystem::remove(repository / "gone.txt");
    corvanta::testing::writeFile(repository / "crlf.txt", "a\r\nB\r\n");
    corvanta::testing::writeFile(repository / "bin.dat", std::string("\0\3\2", 3));
    corvanta::testing::writeFile(repository / "fresh.txt", "hello\n");
    // Staging everything records the removed file and the new one too; a comparison of the index
    // would miss them otherwise.
    corvanta::testing::git(root, {"add", "-A"});

    auto files = DiffParser::parse(corvanta::testing::git(root, {"diff", "--cached", "--no-color"}));
    // Git lists the files by path: bin.dat, crlf.txt, fresh.txt, gone.txt, kept.txt. The indexes
    // below rely on that order.
    ASSERT_EQ(files.size(), 5u);
    // A binary file has no lines to show and is a file of the diff all the same.
    EXPECT_EQ(files[0].path, "bin.dat");
    EXPECT_TRUE(files[0].isBinary);
    EXPECT_TRUE(files[0].hunks.empty());
    // With the binary file checked and removed, the text files move down by one, so crlf.txt is
    // now at 0.
    files.erase(files.begin());
    EXPECT_EQ(files[0].path, "crlf.txt");
    // Only the line feed ends a line. The carriage return before it stays in the text, on context
    // lines as well as on changed ones.
    EXPECT_EQ(files[0].hunks[0].lines,
              (std::vector<DiffLine>{context("a\r"), deletion("b\r"), addition("B\r")}));
    EXPECT_EQ(files[1].path, "fresh.txt");
    EXPECT_TRUE(files[1].isNew);
    EXPECT_EQ(files[2].path, "gone.txt");
    EXPECT_FALSE(files[2].isNew);
    // Git writes the new side of a deleted file as +0,0, so its hunk starts at 0.
    EXPECT_EQ(files[2].hunks[0].newStart, 0);
    EXPECT_EQ(files[3].path, "kept.txt");
    ASSERT_EQ(files[3].hunks.size(), 2u);
    EXPECT_EQ(files[3].additions, 2); // "TWO" and "eleven", whose missing line end is git's note only
    EXPECT_EQ(files[3].deletions, 1);
    EXPECT_EQ(files[3].hunks[1].lines.back(), addition("eleven"));
}

// Git closes a name containing a space with a tab on the --- and +++ lines. That tab must not end
// up in the path.
TEST(DiffParser, ReadsNamesWithSpacesAsGitPrintsThem) {
    corvanta::testing::TemporaryDirectory repository;
    const std::string root = repository.string();
    corvanta::testing::git(root, {"init", "-q"});
    corvanta::testing::writeFile(repository / "my notes.txt", "a\n");
    corvanta::testing::git(root, {"add", "-A"});
    corvanta::testing::git(root, {"commit", "-q", "-m", "base"});
    corvanta::testing::writeFile(repository / "my notes.txt", "b\n");
    corvanta::testing::writeFile(repository / "new file.txt", "c\n");
    corvanta::testing::git(root, {"add", "-A"});

    auto files = DiffParser::parse(corvanta::testing::git(root, {"diff", "--cached", "--no-color"}));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, "my notes.txt");
    EXPECT_EQ(files[1].path, "new file.txt");
    EXPECT_TRUE(files[1].isNew);
}

} // namespace

namespace {

// Names git quotes, and names that only look like something else.
const std::vector<std::string> unusualNames = {
    "say \"hi\".txt", "back\\slash.txt", "tab\there.txt", "new\nline.txt",   "caf\xC3\xA9.txt",
    "a -> b.txt",     ":!magic.txt",     "lat\xE9n1.txt", "trailing space ",
};

// Each name has to survive the way from disk through git's quoting and back, byte for byte. Both
// settings are tried because the same name may arrive as octal escapes under one and as raw bytes
// under the other.
TEST(DiffParser, ReadsTheExactNamesOfFilesGitQuotes) {
    // With core.quotePath off git writes non-ASCII bytes as they are and quotes only the rest.
    for (const char* quotePath : {"true", "false"}) {
        SCOPED_TRACE(std::string("core.quotePath=") + quotePath);
        corvanta::testing::TemporaryDirectory repository;
        const std::string root = repository.string();
        corvanta::testing::git(root, {"init", "-q"});
        corvanta::testing::git(root, {"config", "core.quotePath", quotePath});
        // Five lines with the third one changed fit within git's context, so each file comes back
        // as one hunk holding all its lines.
        for (const auto& name : unusualNames)
            corvanta::testing::writeFile(repository / name, "one\ntwo\nthree\nfour\nfive\n");
        // Eight lines leave the renamed file similar enough after one more is added; git pairs a
        // deleted and an added file as a rename from 50% similarity by default.
        corvanta::testing::writeFile(repository / "old \"name\"\t.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
        corvanta::testing::writeFile(repository / "doomed\n.txt", "bye\n");
        corvanta::testing::git(root, {"add", "-A"});
        corvanta::testing::git(root, {"commit", "-q", "-m", "base"});

        for (const auto& name : unusualNames)
            corvanta::testing::writeFile(repository / name, "one\ntwo\nTHREE\nfour\nfive\n");
        // The move comes first and the new content is written over its result, which makes a
        // rename with one changed line.
        corvanta::testing::git(root, {"mv", "old \"name\"\t.txt", "new\n\"name\".txt"});
        corvanta::testing::writeFile(repository / "new\n\"name\".txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
        std::filesystem::remove(repository / "doomed\n.txt");
        corvanta::testing::writeFile(repository / "fresh\\\n\".txt", "hello\n");
        corvanta::testing::git(root, {"add", "-A"});

        auto files =
            DiffParser::parse(corvanta::testing::git(root, {"diff", "--cached", "--no-color", "-M"}));
        // Files are looked up by name because their order follows from the odd names. The map
        // points into `files`, so that vector must not change while the map is in use.
        std::map<std::string, const DiffFile*> byPath;
        for (const auto& file : files)
            byPath[file.path] = &file;
        // The three beyond the edited names are the rename, the deletion and the new file. Without
        // -M the rename would arrive as two files.
        ASSERT_EQ(files.size(), unusualNames.size() + 3);
        for (const auto& name : unusualNames) {
            // Asked before each use of `[]`, which would add a null pointer for a missing name and
            // then have it dereferenced.
            ASSERT_TRUE(byPath.contains(name)) << name;
            EXPECT_EQ(byPath[name]->hunks.at(0).lines,
                      (std::vector<DiffLine>{context("one"), context("two"), deletion("three"),
                                             addition("THREE"), context("four"), context("five")}))
                << name;
        }
        ASSERT_TRUE(byPath.contains("new\n\"name\".txt")) << "the rename's new name";
        // Only the ninth line is new; the eight moved lines are context or not shown at all.
        EXPECT_EQ(byPath["new\n\"name\".txt"]->additions, 1);
        ASSERT_TRUE(byPath.contains("doomed\n.txt"));
        EXPECT_FALSE(byPath["doomed\n.txt"]->isNew);
        ASSERT_TRUE(byPath.contains("fresh\\\n\".txt"));
        EXPECT_TRUE(byPath["fresh\\\n\".txt"]->isNew);
    }
}

} // namespace

// Git's list of changed paths decides the files: each path it lists is one file, with its lines where
// the patch has them, however its name is quoted and whether or not it has lines to show.
TEST(DiffParser, OneFileForEachPathGitLists) {
    // The base holds one file for each kind of change made below: a rename, a new mode, a change
    // of white space only, an edit under a quoted name, and a deletion under a name that is not
    // UTF-8.
    corvanta::testing::TemporaryDirectory repository;
    const std::string root = repository.string();
    corvanta::testing::git(root, {"init", "-q"});
    corvanta::testing::writeFile(repository / "moved.txt", "one\ntwo\nthree\nfour\n");
    corvanta::testing::writeFile(repository / "run.sh", "echo\n");
    corvanta::testing::writeFile(repository / "spaces.txt", "a b\n");
    corvanta::testing::writeFile(repository / "tab\there", "old\n");
    corvanta::testing::writeFile(repository / "lat\xE9n1", "old\n");
    corvanta::testing::git(root, {"add", "-A"});
    corvanta::testing::git(root, {"commit", "-q", "-m", "base"});

    corvanta::testing::git(root, {"mv", "moved.txt", "t\xC3\xA9.txt"});
    std::filesystem::permissions(repository / "run.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    // One space becomes two, which the -w option below hides from the patch but not from the list
    // of changed paths.
    corvanta::testing::writeFile(repository / "spaces.txt", "a  b\n");
    corvanta::testing::writeFile(repository / "tab\there", "new\n");
    std::filesystem::remove(repository / "lat\xE9n1");
    corvanta::testing::writeFile(repository / "empty", "");
    corvanta::testing::writeFile(repository / "bin.dat", std::string("\0\1", 2));
    std::filesystem::create_symlink("run.sh", repository / "link");
    corvanta::testing::git(root, {"add", "-A"});

    // One call prints the list of changed paths and, after it, the patch. Unabbreviated object IDs
    // are asked for because the list's reader refuses shortened ones.
    auto text =
        corvanta::testing::git(root, {"-c", "core.quotePath=true", "diff", "--cached", "--raw", "--no-abbrev",
                                      "--patch", "--find-renames", "-w", "--no-color"});
    auto raw = parseRawChanges(text);
    ASSERT_TRUE(raw);
    // `end` is the offset at which the list stops, so the second argument begins with the patch
    // itself.
    auto files = DiffParser::parse(raw->changes, std::string_view(text).substr(raw->end));
    // Each file is boiled down to its path and "kind|number of hunks", so one comparison covers
    // the order, the kinds and the files without lines.
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& file : files)
        found.emplace_back(file.path, file.kindText() + "|" + std::to_string(file.hunks.size()));
    // The order is by raw bytes, which puts the name with the tab before the one with é: the
    // letter a is smaller than the byte C3. The link has a hunk because git stores its target as
    // content.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"bin.dat", "new file \u00b7 binary|0"},
                         {"empty", "new file \u00b7 empty|0"},
                         {"lat\xE9n1", "deleted|1"},
                         {"link", "new file \u00b7 link|1"},
                         {"run.sh", "mode 100644 \u2192 100755|0"},
                         // -w leaves it without lines; it is still a change.
                         {"spaces.txt", "|0"},
                         {"tab\there", "|1"},
                         {"t\xC3\xA9.txt", "renamed from moved.txt|0"},
                     }));
    // Index 6 is the file with a tab in its name, so the patch's quoted name was matched to the
    // path from the list.
    EXPECT_EQ(files[6].hunks[0].lines, (std::vector<DiffLine>{deletion("old"), addition("new")}));
}

TEST(DiffParser, GitsListOfChangedPathsIsReadWhole) {
    const std::string one(40, '1'), two(40, '2');
    // The first entry has one path with a plain space in it. The second is a rename with its score
    // and two paths set apart by a tab, the new one quoted. A blank line parts the list from the
    // patch.
    auto text = ":100644 100755 " + one + " " + two + " M\ta b\n:100644 100644 " + one + " " + one +
                " R100\told\t\"n\\tew\\303\\251\"\n\ndiff --git a/a b/a\n";
    auto raw = parseRawChanges(text);
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->changes.size(), 2u);
    // A change that is no rename has no old path at all, rather than an empty one.
    EXPECT_EQ(raw->changes[0], (ChangedPath{'M', "100644", "100755", one, two, "a b", std::nullopt}));
    EXPECT_EQ(raw->changes[1].oldPath, "old");
    EXPECT_EQ(raw->changes[1].path, "n\tew\xC3\xA9");
    // `end` lies behind the blank line too, so the rest starts right at the patch's first header.
    EXPECT_EQ(text.substr(raw->end), "diff --git a/a b/a\n");
    // The rename counts there as two changes, one for each of its paths, and the plain change
    // stays one: 1 + 2 = 3.
    EXPECT_EQ(withoutRenames(raw->changes).size(), 3u);

    // Anything else is refused whole, never read in part.
    const std::string head = ":100644 100644 " + one + " " + two;
    // In order: no closing line feed, a rename with one path, a mode of five digits, an object ID
    // of 39 digits, an unknown status letter, an empty path, two paths for a plain change, a quote
    // left open, and bare quotes inside an unquoted name.
    for (const std::string& bad :
         {head + " M\tcut off", head + " R100\tonly\n", ":100644 10064 " + one + " " + two + " M\tx\n",
          ":100644 100644 " + one + " " + two.substr(1) + " M\tx\n", head + " Z\tx\n", head + " M\t\n",
          head + " M\ta\tb\n", head + " M\t\"open\n", head + " M\tsay \"hi\"\n"})
        EXPECT_FALSE(parseRawChanges(bad)) << bad;
}
