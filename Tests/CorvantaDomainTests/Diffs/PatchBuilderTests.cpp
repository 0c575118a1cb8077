/*
 * Checks the patches that undo selected lines of a diff, first as text and then by running them
 * through real git. A selection holds pairs of hunk index and line index, and reversePatch turns a
 * parsed file and a selection into a patch meant for `git apply -R`, or into nothing if no changed
 * line is selected. The new side of such a patch must match the worktree file as it stands, which
 * decides how unselected lines are written. The git tests go from worktree edit to diff, parse,
 * select, patch and reverse apply, then compare the file's content.
 */
#include "CorvantaDomain/Diffs/DiffParser.h"
#include "CorvantaDomain/Diffs/PatchBuilder.h"
#include "TestSupport/ScratchGit.h"
#include "TestSupport/TemporaryDirectory.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace corvanta;
using Kind = DiffLine::Kind;

namespace {

DiffLine contextLine(std::string text) {
    return {Kind::context, std::move(text)};
}
DiffLine additionLine(std::string text) {
    return {Kind::addition, std::move(text)};
}
DiffLine deletionLine(std::string text) {
    return {Kind::deletion, std::move(text)};
}

// Two hunks: the first mixes every kind of line, the second is one replacement further down.
const DiffFile sample("src/app.c",
                      {DiffHunk{10,
                                12,
                                {contextLine("c1"), deletionLine("d1"), additionLine("a1"),
                                 additionLine("a2"), deletionLine("d2"), contextLine("c2")}},
                       DiffHunk{40, 44, {contextLine("c3"), deletionLine("d3"), additionLine("a3")}}});

const std::string sampleHeader = "diff --git a/src/app.c b/src/app.c\n--- a/src/app.c\n+++ b/src/app.c\n";

// An unselected addition is in the file already, so it turns into context; an unselected deletion
// is absent from it and is dropped. Selecting only a2 of the first hunk leaves c1, a1, c2 on the
// old side and c1, a1, a2, c2 on the new one, hence -12,3 +12,4. Indexes outside the file,
// negative ones included, select nothing.
TEST(PatchBuilder, PatchText) {
    struct Case {
        const char* name;
        DiffSelectionSet selection;
        std::optional<std::string> patch;
    } cases[] = {
        {"nothing selected", {}, std::nullopt},
        {"selection naming no line", {{0, 99}, {2, 0}, {-1, 0}}, std::nullopt},
        {"only a context line", {{0, 0}}, std::nullopt},
        {"only additions: unselected additions count on both sides",
         {{0, 3}},
         sampleHeader + "@@ -12,3 +12,4 @@\n c1\n a1\n+a2\n c2\n"},
        {"only one deletion: old count is new count plus one",
         {{0, 4}},
         sampleHeader + "@@ -12,5 +12,4 @@\n c1\n a1\n a2\n-d2\n c2\n"},
        {"a whole hunk",
         {{0, 1}, {0, 2}, {0, 3}, {0, 4}},
         sampleHeader + "@@ -12,4 +12,4 @@\n c1\n-d1\n+a1\n+a2\n-d2\n c2\n"},
        {"second hunk only keeps its own start",
         {{1, 1}, {1, 2}},
         sampleHeader + "@@ -44,2 +44,2 @@\n c3\n-d3\n+a3\n"},
        {"both hunks",
         {{0, 1}, {1, 2}},
         sampleHeader + "@@ -12,5 +12,4 @@\n c1\n-d1\n a1\n a2\n c2\n@@ -44,1 +44,2 @@\n c3\n+a3\n"},
    };
    for (auto& c : cases)
        EXPECT_EQ(PatchBuilder::reversePatch(sample, c.selection), c.patch) << c.name;
}

// With plain a/ and b/ names instead of /dev/null, git sees an edit of an existing file, so
// discarding y from the new file leaves x in place. For the deleted file the new side is empty and
// starts at 0, which gives -0,1 +0,0.
TEST(PatchBuilder, NewAndDeletedFilesKeepThePlainHeader) {
    const DiffFile created("new.txt", {DiffHunk{0, 1, {additionLine("x"), additionLine("y")}}}, true);
    EXPECT_EQ(PatchBuilder::reversePatch(created, {{0, 1}}),
              "diff --git a/new.txt b/new.txt\n--- a/new.txt\n+++ b/new.txt\n@@ -1,1 +1,2 @@\n x\n+y\n");
    const DiffFile deleted("old.txt", {DiffHunk{1, 0, {deletionLine("x"), deletionLine("y")}}});
    EXPECT_EQ(PatchBuilder::reversePatch(deleted, {{0, 0}}),
              "diff --git a/old.txt b/old.txt\n--- a/old.txt\n+++ b/old.txt\n@@ -0,1 +0,0 @@\n-x\n");
}

// The quotes enclose the a/ or b/ prefix along with the path, and spaces alone call for none. The
// unselected deletion of x is dropped, so the old side has no lines: -1,0 +1,1.
TEST(PatchBuilder, QuotesNamesTheWayGitDoes) {
    struct Case {
        std::string path;
        std::string oldName, newName;
    } cases[] = {
        {"my notes.txt", "a/my notes.txt", "b/my notes.txt"},
        {"a -> b", "a/a -> b", "b/a -> b"},
        {"new\nline", R"("a/new\nline")", R"("b/new\nline")"},
        {"say \"hi\"\t\\", R"("a/say \"hi\"\t\\")", R"("b/say \"hi\"\t\\")"},
        {"caf\xC3\xA9", R"("a/caf\303\251")", R"("b/caf\303\251")"},
    };
    for (const auto& c : cases) {
        const DiffFile file(c.path, {DiffHunk{1, 1, {deletionLine("x"), additionLine("y")}}});
        EXPECT_EQ(PatchBuilder::reversePatch(file, {{0, 1}}), "diff --git " + c.oldName + " " + c.newName +
                                                                  "\n--- " + c.oldName + "\n+++ " +
                                                                  c.newName + "\n@@ -1,0 +1,1 @@\n+y\n")
            << c.path;
    }
}

// Discarding through real git: the worktree's diff is parsed, the selected lines' patch is applied
// in reverse with `git apply -R`, and the file must read as the selection's undoing.
class ReversePatchWithGit : public ::testing::Test {
protected:
    void SetUp() override { corvanta::testing::git(root(), {"init", "-q"}); }

    std::string root() const { return repository.string(); }

    // Stages everything in the worktree, so files written beforehand land in the same commit.
    void commit(const std::string& name, const std::string& content) {
        corvanta::testing::writeFile(repository / name, content);
        corvanta::testing::git(root(), {"add", "-A"});
        corvanta::testing::git(root(), {"commit", "-q", "-m", "base"});
    }

    DiffFile worktreeDiff(const std::string& name) {
        auto files = DiffParser::parse(corvanta::testing::git(root(), {"diff", "--no-color", "--", name}));
        // An unchanged file yields no diff, so it also ends here rather than in a read past the
        // end of files.
        if (files.size() != 1)
            throw std::runtime_error("expected one file in the diff of " + name);
        return files[0];
    }

    // Applies the patch in reverse and answers git's error text, empty on success.
    std::string applyInReverse(const std::string& patch) {
        const std::string patchPath = patches / "discard.patch";
        corvanta::testing::writeFile(patchPath, patch);
        // A refused patch comes back as text, which lets the caller print it next to the patch
        // itself.
        auto result = corvanta::testing::runGit(root(), {"apply", "-R", patchPath});
        return result.status == 0 ? "" : "git apply failed: " + result.errors;
    }

    // Selects the lines of the diff whose marker and content are listed, e.g. "+two", "-three".
    static DiffSelectionSet select(const DiffFile& file, const std::vector<std::string>& lines) {
        DiffSelectionSet selection;
        for (std::size_t h = 0; h < file.hunks.size(); ++h) {
            for (std::size_t l = 0; l < file.hunks[h].lines.size(); ++l) {
                const DiffLine& line = file.hunks[h].lines[l];
                const char marker = line.kind == Kind::addition   ? '+'
                                    : line.kind == Kind::deletion ? '-'
                                                                  : ' ';
                // Selects each line that matches, so repeated content is selected everywhere it
                // occurs. A wanted text that matches nothing is passed over.
                for (auto& wanted : lines)
                    if (wanted == marker + line.content)
                        selection.insert({static_cast<std::int64_t>(h), static_cast<std::int64_t>(l)});
            }
        }
        return selection;
    }

    corvanta::testing::TemporaryDirectory repository;
    // Kept apart from the repository so that the patch file never shows up in its worktree or gets
    // staged by commit().
    corvanta::testing::TemporaryDirectory patches;
};

TEST_F(ReversePatchWithGit, DiscardsExactlyTheSelectedLines) {
    const std::string base = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n";
    // Four edits against base: 0 added on top, 3 replaced by three, 16 removed, nineteen added
    // before 19. The unchanged stretch from 4 to 15 is longer than the three context lines on
    // either side, so git reports two hunks.
    const std::string changed =
        "0\n1\n2\nthree\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n17\n18\nnineteen\n19\n20\n";
    struct Case {
        const char* name;
        std::vector<std::string> selected;
        std::string expected;
    } cases[] = {
        {"one addition at the top",
         {"+0"},
         "1\n2\nthree\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n17\n18\nnineteen\n19\n20\n"},
        {"a deletion without its replacement",
         {"-3"},
         "0\n1\n2\n3\nthree\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n17\n18\nnineteen\n19\n20\n"},
        {"a replacement",
         {"-3", "+three"},
         "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n17\n18\nnineteen\n19\n20\n"},
        {"only the second hunk",
         {"-16", "+nineteen"},
         "0\n1\n2\nthree\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n"},
        {"a deletion in the second hunk",
         {"-16"},
         "0\n1\n2\nthree\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\nnineteen\n19\n20\n"},
        {"everything", {"+0", "-3", "+three", "-16", "+nineteen"}, base},
    };
    commit("numbers.txt", base);
    for (auto& c : cases) {
        // Each case starts from the full set of edits again, since the previous one has already
        // undone some of them.
        corvanta::testing::writeFile(repository / "numbers.txt", changed);
        const DiffFile file = worktreeDiff("numbers.txt");
        ASSERT_EQ(file.hunks.size(), 2u) << c.name;
        // For "-3" alone the first hunk becomes -1,8 +1,7: 0 and three stay as context, and the
        // reverse apply puts 3 back before three.
        auto patch = PatchBuilder::reversePatch(file, select(file, c.selected));
        ASSERT_TRUE(patch) << c.name;
        EXPECT_EQ(applyInReverse(*patch), "") << c.name << "\n" << *patch;
        EXPECT_EQ(corvanta::testing::readFile(repository / "numbers.txt"), c.expected) << c.name;
    }
}

TEST_F(ReversePatchWithGit, CarriageReturnsSurviveTheRoundTrip) {
    commit("dos.txt", "alpha\r\nbeta\r\ngamma\r\ndelta\r\n");
    corvanta::testing::writeFile(repository / "dos.txt", "alpha\r\nBETA\r\ngamma\r\ninserted\r\ndelta\r\n");
    const DiffFile file = worktreeDiff("dos.txt");
    // The carriage return belongs to the line's content, so the wanted texts must include it. The
    // unselected "inserted" line goes into the patch as context.
    auto patch = PatchBuilder::reversePatch(file, select(file, {"-beta\r", "+BETA\r"}));
    ASSERT_TRUE(patch);
    EXPECT_EQ(applyInReverse(*patch), "") << *patch;
    EXPECT_EQ(corvanta::testing::readFile(repository / "dos.txt"),
              "alpha\r\nbeta\r\ngamma\r\ninserted\r\ndelta\r\n");
}

TEST_F(ReversePatchWithGit, NewFileAddedWithIntentToAdd) {
    commit("other.txt", "x\n");
    corvanta::testing::writeFile(repository / "fresh.txt", "keep\ndrop\nkeep too\n");
    // Without the intent to add, the file would be untracked and missing from `git diff`.
    corvanta::testing::git(root(), {"add", "-N", "fresh.txt"});
    const DiffFile file = worktreeDiff("fresh.txt");
    ASSERT_TRUE(file.isNew);
    auto patch = PatchBuilder::reversePatch(file, select(file, {"+drop"}));
    ASSERT_TRUE(patch);
    EXPECT_EQ(applyInReverse(*patch), "") << *patch;
    EXPECT_EQ(corvanta::testing::readFile(repository / "fresh.txt"), "keep\nkeep too\n");
}

TEST_F(ReversePatchWithGit, RestoresALineOfAFileEmptiedByTheChange) {
    commit("emptied.txt", "first\nsecond\n");
    corvanta::testing::writeFile(repository / "emptied.txt", "");
    const DiffFile file = worktreeDiff("emptied.txt");
    ASSERT_EQ(file.hunks.at(0).newStart, 0);
    auto patch = PatchBuilder::reversePatch(file, select(file, {"-second"}));
    ASSERT_TRUE(patch);
    EXPECT_EQ(applyInReverse(*patch), "") << *patch;
    EXPECT_EQ(corvanta::testing::readFile(repository / "emptied.txt"), "second\n");
}

TEST_F(ReversePatchWithGit, DiscardsLinesOfFilesWhoseNamesGitQuotes) {
    const std::vector<std::string> names = {
        "say \"hi\".txt", "back\\slash.txt", "tab\there.txt", "new\nline.txt",   "caf\xC3\xA9.txt",
        "a -> b.txt",     ":!magic.txt",     "lat\xE9n1.txt", "trailing space ",
    };
    for (const auto& name : names)
        corvanta::testing::writeFile(repository / name, "keep\n");
    // Also commits the files just written, giving each name a base version to differ from.
    commit("other.txt", "untouched\n");
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        corvanta::testing::writeFile(repository / name, "keep\ndrop\n");
        corvanta::testing::writeFile(repository / "other.txt", "untouched\nchanged\n");
        // Literal pathspecs keep git from reading the leading :! of ":!magic.txt" as an exclusion.
        // The diff covers two files, so the wanted one is looked up by its decoded path.
        auto files = DiffParser::parse(corvanta::testing::git(
            root(), {"--literal-pathspecs", "diff", "--no-color", "--", name, "other.txt"}));
        auto file =
            std::find_if(files.begin(), files.end(), [&](const DiffFile& f) { return f.path == name; });
        ASSERT_NE(file, files.end());
        auto patch = PatchBuilder::reversePatch(*file, select(*file, {"+drop"}));
        ASSERT_TRUE(patch);
        EXPECT_EQ(applyInReverse(*patch), "") << *patch;
        EXPECT_EQ(corvanta::testing::readFile(repository / name), "keep\n");
        // The change to other.txt must outlive the discard, which shows that the patch covers the
        // chosen file alone.
        EXPECT_EQ(corvanta::testing::readFile(repository / "other.txt"), "untouched\nchanged\n");
    }
}

} // namespace
