// Find in the diff: occurrences in a line, the hunks that hold the query, stepping and the summary.

#include "CorvantaDomain/Diffs/DiffParser.h"
#include "ReviewFeature/Diff/DiffFind.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// A range is a start and a length in UTF-16 units of `text` as given, not of the query or a
// case-folded copy. The two can differ in length, so a row may expect a range longer or shorter
// than its query.
struct RangeCase {
    const char* name;
    QString text;
    QString query;
    std::vector<TextRange> expected;
};

class FindRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(FindRanges, FindsEveryOccurrenceInLineUnits) {
    const auto& c = GetParam();
    EXPECT_EQ(DiffFind::findRanges(c.text, c.query), c.expected) << c.name;
}

const QString eAcute = QString::fromUtf8("\xC3\xA9");       // é, composed
const QString eDecomposed = QString::fromUtf8("e\xCC\x81"); // e + combining acute
// Split because a hex escape swallows each hex digit after it: "\x9Fe" would be one oversized
// escape. The emoji and control character rows split before their "b" for the same reason.
const QString sharpS = QString::fromUtf8("stra\xC3\x9F"
                                         "e"); // straße

// In "composed finds decomposed" the query has 4 units but the match has 5, since e and its
// combining accent must be covered together. In the emoji sequence row "ok " takes 3 units, the
// joined emoji 2 + 1 + 2 and the space 1, so the second match starts at 9.
INSTANTIATE_TEST_SUITE_P(
    Table, FindRanges,
    ::testing::Values(
        RangeCase{"empty query", "anything", "", {}}, RangeCase{"empty line", "", "a", {}},
        RangeCase{"lower finds upper and mixed", "Foo FOO foo", "foo", {{0, 3}, {4, 3}, {8, 3}}},
        RangeCase{"upper finds lower", "let value = 1", "VALUE", {{4, 5}}},
        RangeCase{"no overlap", "aaaa", "aa", {{0, 2}, {2, 2}}},
        RangeCase{"plain e does not find e acute", "caf" + eAcute, "cafe", {}},
        RangeCase{"plain e does not find decomposed e acute", "caf" + eDecomposed, "cafe", {}},
        RangeCase{"composed finds decomposed", "caf" + eDecomposed + "!", "caf" + eAcute, {{0, 5}}},
        RangeCase{"decomposed finds composed", "x caf" + eAcute, "CAF" + eDecomposed, {{2, 4}}},
        RangeCase{
            "accented upper finds lower", QString::fromUtf8("\xC3\x89t\xC3\xA9"), eAcute, {{0, 1}, {2, 1}}},
        RangeCase{"sharp s finds SS", "STRASSE", sharpS, {{0, 7}}},
        RangeCase{"SS finds sharp s", "in " + sharpS + " 1", "STRASSE", {{3, 6}}},
        RangeCase{"emoji sequence after a match",
                  QString::fromUtf8("ok \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB ok"),
                  "OK",
                  {{0, 2}, {9, 2}}},
        RangeCase{"emoji query",
                  QString::fromUtf8("a\xF0\x9F\x98\x80"
                                    "b"),
                  QString::fromUtf8("\xF0\x9F\x98\x80"),
                  {{1, 2}}},
        RangeCase{"tab and control characters",
                  QString("a\tb\x01"
                          "b"),
                  "B",
                  {{2, 1}, {4, 1}}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique, so two rows whose names differ only in punctuation would collide.
        std::string name;
        // The cast matters because `std::isalnum` is undefined for a negative `char`.
        for (char c : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// The tests name a target by path and hunk index, as in "A#3", so reordering hunks here changes
// their expectations. A#3 and B#1 hold "alp" more than once, which shows that a hunk counts as one
// target however many matches it has.
std::vector<DiffFile> sampleFiles() {
    // A: hunks 0..3, B: hunks 0..1.
    auto hunk = [](std::vector<DiffLine> lines) { return DiffHunk{1, 1, std::move(lines)}; };
    using K = DiffLine::Kind;
    DiffFile a("A", {hunk({{K::context, "alpha beta"}}), hunk({{K::context, "nothing"}}),
                     hunk({{K::deletion, "removed gamma"}}),
                     hunk({{K::addition, "alphabet"}, {K::context, "ALPHA"}})});
    DiffFile b("B", {hunk({{K::context, "x"}}), hunk({{K::addition, "alp alp"}, {K::addition, "alp"}})});
    return {a, b};
}

TEST(DiffFindTargets, TableOfQueriesGivesHunksInDiffOrder) {
    struct Case {
        std::string query;
        std::vector<std::string> targets;
        std::string summary;
    };
    // An empty query gives an empty summary, while a query without a hit gives "No matches". Both
    // leave the target list empty, so only the query tells them apart.
    const std::vector<Case> cases{
        {"", {}, ""},
        {"alp", {"A#0", "A#3", "B#1"}, "1 of 3"},
        {"gamma", {"A#2"}, "1 of 1"}, // only in a deleted line
        {"A", {"A#0", "A#2", "A#3", "B#1"}, "1 of 4"},
        {"zzz", {}, "No matches"},
    };
    for (const auto& c : cases) {
        auto state = DiffFind::updated({}, c.query, sampleFiles());
        std::vector<std::string> identities;
        for (auto& target : state.targets)
            identities.push_back(target.identity());
        EXPECT_EQ(identities, c.targets) << c.query;
        // `current` is 0 even when there are no targets, so the index alone doesn't prove that a
        // target exists; the optional from `currentTarget` does.
        EXPECT_EQ(state.current, 0) << c.query;
        EXPECT_EQ(DiffFind::summary(state), c.summary) << c.query;
        EXPECT_EQ(DiffFind::currentTarget(state).has_value(), !c.targets.empty()) << c.query;
    }
}

TEST(DiffFindTargets, TheCurrentHunkStaysWhileItStillHoldsTheGrowingQuery) {
    auto files = sampleFiles();
    auto state = DiffFind::updated({}, "alp", files);
    state = DiffFind::moved(state, 1);
    ASSERT_EQ(DiffFind::currentTarget(state), "A#3");

    // The kept hunk goes from index 1 to index 0 as the list shrinks, so the target must be
    // matched by identity and not by its old index.
    auto grown = DiffFind::updated(state, "alphab", files); // A#0 no longer holds it, A#3 does
    ASSERT_EQ(grown.targets.size(), 1u);
    EXPECT_EQ(DiffFind::currentTarget(grown), "A#3");
    EXPECT_EQ(DiffFind::summary(grown), "1 of 1");

    // One step back from index 0 wraps to the last of three targets, index 2. The next query
    // leaves two targets, so that index would lie past the end if it were carried over.
    auto atB = DiffFind::moved(DiffFind::updated({}, "alp", files), -1);
    ASSERT_EQ(DiffFind::currentTarget(atB), "B#1");
    auto lost = DiffFind::updated(atB, "alpha", files); // B#1 lost it: the first target becomes current
    EXPECT_EQ(DiffFind::currentTarget(lost), "A#0");

    auto again = DiffFind::updated(state, "alp", files); // the same query again keeps the target
    EXPECT_EQ(DiffFind::currentTarget(again), "A#3");
    EXPECT_EQ(again.current, 1);
}

TEST(DiffFindStepping, WrapsBothWaysAndLeavesAnEmptyListAlone) {
    struct Case {
        std::int64_t count;
        std::int64_t current;
        std::int64_t step;
        std::int64_t expected;
    };
    // Stepping back from 0 of 3 must give 2, whereas the C++ remainder -1 % 3 is -1. With a count
    // of 0 a remainder would divide by zero, so the empty list needs its own answer.
    const std::vector<Case> cases{
        {3, 0, 1, 1}, {3, 2, 1, 0},  {3, 0, -1, 2}, {3, 1, -1, 0},
        {1, 0, 1, 0}, {1, 0, -1, 0}, {0, 0, 1, 0},  {0, 0, -1, 0},
    };
    for (const auto& c : cases) {
        DiffFindState state;
        state.query = "q";
        for (std::int64_t index = 0; index < c.count; ++index)
            state.targets.push_back({"F", index});
        state.current = c.current;
        EXPECT_EQ(DiffFind::moved(state, c.step).current, c.expected)
            << c.count << " targets, at " << c.current << ", step " << c.step;
    }
}

TEST(DiffFindStepping, AnIndexOutsideTheListHasNoCurrentTarget) {
    // Index 1 is one past the only target and -1 lies before it, so both ends of the range are
    // checked.
    DiffFindState state{"q", {{"F", 0}}, 1};
    EXPECT_FALSE(DiffFind::currentTarget(state));
    state.current = -1;
    EXPECT_FALSE(DiffFind::currentTarget(state));
}

TEST(DiffFindTargets, PathsAndHunkHeadersAreNotSearched) {
    auto files = DiffParser::parse("diff --git a/needle.txt b/needle.txt\n"
                                   "--- a/needle.txt\n+++ b/needle.txt\n"
                                   "@@ -1,1 +1,1 @@ needle\n-old\n+new\n");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(DiffFind::summary(DiffFind::updated({}, "needle", files)), "No matches");
    // This hit proves that the hunk was parsed and searched; without it, "No matches" above could
    // come from an empty list.
    EXPECT_EQ(DiffFind::summary(DiffFind::updated({}, "NEW", files)), "1 of 1");
}

} // namespace
