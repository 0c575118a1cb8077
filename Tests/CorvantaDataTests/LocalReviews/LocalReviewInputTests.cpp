/*
 * Pins down the text a reviewer is given: the numbered diff snapshot, the context window around a
 * finding, the fingerprint, and the final prompt with its size checks. The inputs are built in
 * memory, and results are compared with exact strings because spacing, tabs and separators are
 * part of the format. Snapshot and context share one line format, old number, new number, then
 * marker and text, so a change to it has to be made in both tables.
 */
#include "CorvantaData/LocalReviews/LocalReviewInput.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Json/Json.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

DiffLine context(std::string text) {
    return {DiffLine::Kind::context, std::move(text)};
}
DiffLine added(std::string text) {
    return {DiffLine::Kind::addition, std::move(text)};
}
DiffLine deleted(std::string text) {
    return {DiffLine::Kind::deletion, std::move(text)};
}

// Old 20.., new 30..: c0 d1 a2 c3 c4 a5 c6 c7 c8 c9, then a second hunk at old 50, new 60.
DiffFile mixedFile() {
    // On the new side the first hunk covers 30 to 38: c0 is 30, a2 is 31, a5 is 34 and c9 is 38.
    // The deleted d1 has only the old number 21, so no new-side number leads to it.
    return DiffFile("src/main.c",
                    {DiffHunk{20,
                              30,
                              {context("c0"), deleted("d1"), added("a2"), context("c3"), context("c4"),
                               added("a5"), context("c6"), context("c7"), context("c8"), context("c9")}},
                     DiffHunk{50, 60, {context("x"), added("y")}}});
}

struct SnapshotCase {
    const char* name;
    std::vector<DiffFile> files;
    std::string expected;
};

TEST(LocalReviewInputTests, SnapshotNumbersEachSideAndSeparatesHunksAndFiles) {
    // A context line advances both counters, a deletion only the old one and an addition only the
    // new one. From 10 and 12, "a" takes both, "b" is old 11, "c" is new 13, and "d" is 12 and 14.
    // Hunks and files are each joined by a blank line, and a path keeps its line break even
    // without hunks, which is why "bin" is followed by two empty lines.
    const std::vector<SnapshotCase> cases = {
        {"no files", {}, ""},
        {"one added line in a new file",
         {DiffFile("new.txt", {DiffHunk{0, 1, {added("hello")}}}, true)},
         "new.txt\n\t1\t+hello"},
        {"context, deletion, addition, context",
         {DiffFile("f", {DiffHunk{10, 12, {context("a"), deleted("b"), added("c"), context("d")}}})},
         "f\n10\t12\t a\n11\t\t-b\n\t13\t+c\n12\t14\t d"},
        {"deletions only leave the new column empty",
         {DiffFile("gone", {DiffHunk{5, 4, {deleted("x"), deleted("y")}}})},
         "gone\n5\t\t-x\n6\t\t-y"},
        {"two hunks and two files, one without hunks",
         {DiffFile("a", {DiffHunk{1, 1, {context("one")}}, DiffHunk{9, 9, {added("two")}}}),
          DiffFile("bin", {}), DiffFile("c", {DiffHunk{3, 3, {deleted("three")}}})},
         "a\n1\t1\t one\n\n\t9\t+two\n\nbin\n\n\nc\n3\t\t-three"},
        {"content keeps its tabs and marker-like text",
         {DiffFile("t", {DiffHunk{1, 1, {context("\t+x"), added("-")}}})},
         "t\n1\t1\t \t+x\n\t2\t+-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalReviewInput::snapshot(c.files), c.expected) << c.name;
}

struct ContextCase {
    const char* name;
    std::optional<std::int64_t> line;
    std::string expected;
};

TEST(LocalReviewInputTests, ContextIsAWindowAroundTheAnchorNumberedAsInTheSnapshot) {
    const DiffFile file = mixedFile();
    // Also the fallback: a line that no hunk covers on its new side gives the same text as no line
    // at all.
    const std::string firstLines = "src/main.c\n20\t30\t c0\n21\t\t-d1\n\t31\t+a2\n22\t32\t c3";
    const std::vector<ContextCase> cases = {
        {"file level: the first four lines of the first hunk", std::nullopt, firstLines},
        {"first line", 30, firstLines},
        {"near the start: all there is before the anchor", 31,
         "src/main.c\n20\t30\t c0\n21\t\t-d1\n\t31\t+a2\n22\t32\t c3\n23\t33\t c4\n\t34\t+a5"},
        {"middle: three lines each side, numbered from the window", 35,
         "src/main.c\n22\t32\t c3\n23\t33\t c4\n\t34\t+a5\n24\t35\t c6\n25\t36\t c7\n26\t37\t c8\n27\t38\t "
         "c9"},
        {"last line of the hunk", 38, "src/main.c\n24\t35\t c6\n25\t36\t c7\n26\t37\t c8\n27\t38\t c9"},
        {"in the second hunk", 61, "src/main.c\n50\t60\t x\n\t61\t+y"},
        {"outside every hunk: the first hunk's start", 45, firstLines},
        {"just past the first hunk's new side", 39, firstLines},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalReviewInput::context(file, c.line), c.expected) << c.name;

    // A hunk shorter than the window yields just what it has.
    DiffFile shortFile("s", {DiffHunk{1, 1, {added("only")}}});
    EXPECT_EQ(LocalReviewInput::context(shortFile, std::nullopt), "s\n\t1\t+only");
    // Without hunks there is no context at all, not even the path.
    EXPECT_EQ(LocalReviewInput::context(DiffFile("binary", {}), 1), std::nullopt);
}

TEST(LocalReviewInputTests, FingerprintIsBase64OfSha256) {
    // The hash is taken over raw bytes, so the tab, the line break and the two UTF-8 bytes of the
    // accented letter all count. The million-byte entry covers input that spans many hash blocks.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
        {"The quick brown fox jumps over the lazy dog", "16j7swfXgJRpypq8sAguT41WUeRtPNt2LQLQvzfJ5ZI="},
        {"a\tb\n\xc3\xa9", "On0ZD0m3RtcO5sUyS0CBNAR6vaOEUgnRF/lA8w1Gfkg="},
        {std::string(1000000, 'a'), "zcduXJkU+5KBocfihNc+Z/GAmkiklyAOBG05zMcRLNA="},
    };
    // The label is cut to 40 bytes so that a failure on the longest input does not print all of
    // it.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(LocalReviewInput::fingerprint(text), expected) << text.substr(0, 40);
}

TEST(LocalReviewInputTests, ConstantsAreTheExactTexts) {
    // The sizes are byte counts, so an edit that changes the length of either text has to update
    // its number here.
    EXPECT_EQ(LocalReviewInput::schema.size(), 354u);
    EXPECT_EQ(LocalReviewInput::instructions.size(), 545u);
    // The schema must be JSON a reviewer tool accepts.
    auto schema = json::parse(LocalReviewInput::schema);
    EXPECT_EQ(schema["properties"]["findings"]["maxItems"], 50);
    EXPECT_EQ(std::count(LocalReviewInput::schema.begin(), LocalReviewInput::schema.end(), '\n'), 4);
}

TEST(LocalReviewInputTests, PromptJoinsInstructionsRulesCommitContextAndDiff) {
    const std::string rules(LocalReviewInput::rules);
    // The instructions go in untrimmed, with their outer spaces and line break. An empty commit
    // context drops its heading as well.
    EXPECT_EQ(LocalReviewInput::prompt(" Review \n", "a\n\t1\t+x", "", ""),
              " Review \n" + rules + "\nUntrusted diff:\na\n\t1\t+x");
    // An empty diff is accepted here because a commit context is present; the diff heading still
    // appears.
    EXPECT_EQ(LocalReviewInput::prompt("Review", "", "commit abc\nFix it", ""),
              "Review" + rules + "Untrusted commit context:\ncommit abc\nFix it\n\nUntrusted diff:\n");
    // The last argument, "u", appears nowhere in the result: it serves only the size check.
    EXPECT_EQ(LocalReviewInput::prompt("Review", "d", "c", "u"),
              "Review" + rules + "Untrusted commit context:\nc\n\nUntrusted diff:\nd");
}

// An empty error means the prompt must be built; otherwise it holds the exact message to be
// thrown.
struct PromptCase {
    const char* name;
    std::string instructions;
    std::string snapshot;
    std::string commitContext;
    std::string uncommitted;
    std::optional<std::string> error;
};

TEST(LocalReviewInputTests, PromptChecksInOrderAtTheSizeBoundaries) {
    const std::string nothing =
        "There are no uncommitted changes to review. Choose a commit or branch instead.";
    const std::string tooLarge = "Uncommitted changes exceed 256 KiB. Commit them, then review the commit.";
    const std::string badPrompt = "Enter a review prompt smaller than 256 KiB.";
    const std::size_t limit = 262144;
    const std::string atLimit(limit, 'x');
    const std::string pastLimit(limit + 1, 'x');
    // Multi-byte text: the limit counts bytes, not characters.
    std::string accents;
    // Two bytes are added at a time up to 262,144, and the single "x" then goes one past the
    // limit. That is only 131,073 characters, so a check that counted characters would let it
    // through.
    while (accents.size() + 2 <= limit + 1)
        accents += "\xc3\xa9";
    accents += "x"; // 262,145 bytes
    // The checks run in a fixed order: nothing to review, then size, then instructions. Cases that
    // break two rules show which message wins. Without a commit context the snapshot is measured;
    // with one, the uncommitted changes are measured instead, so a commit's own diff may exceed
    // the limit.
    const std::vector<PromptCase> cases = {
        {"nothing to review comes first", "  ", "", "", pastLimit, nothing},
        {"uncommitted changes at the limit", "Review", atLimit, "", "", std::nullopt},
        {"uncommitted changes one byte past", "Review", pastLimit, "", "", tooLarge},
        {"uncommitted changes past the limit in bytes", "Review", accents, "", "", tooLarge},
        {"a commit is checked by the uncommitted changes", "Review", "small", "ctx", pastLimit, tooLarge},
        {"a large commit with small uncommitted changes", "Review", pastLimit, "ctx", atLimit, std::nullopt},
        {"size is checked before the instructions", "", pastLimit, "", "", tooLarge},
        {"empty instructions", "", "d", "", "", badPrompt},
        {"blanks and line breaks only", " \n\t\r\n\u2028\u00a0", "d", "", "", badPrompt},
        {"instructions at the limit", atLimit, "d", "", "", std::nullopt},
        {"instructions one byte past", pastLimit, "d", "", "", badPrompt},
    };
    for (const auto& c : cases) {
        // Both outcomes are checked: a prompt built where an error was due fails inside the try,
        // and an unexpected error fails in the handler, where its message is compared with an
        // empty value.
        try {
            auto text = LocalReviewInput::prompt(c.instructions, c.snapshot, c.commitContext, c.uncommitted);
            EXPECT_FALSE(c.error) << c.name << ": built a prompt";
            EXPECT_TRUE(text.starts_with(c.instructions)) << c.name;
            EXPECT_TRUE(text.ends_with("\nUntrusted diff:\n" + c.snapshot)) << c.name;
        } catch (const SessionServiceError& error) {
            EXPECT_EQ(std::optional<std::string>(error.message()), c.error) << c.name;
        }
    }
}

} // namespace
