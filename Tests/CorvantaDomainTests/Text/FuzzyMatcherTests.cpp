/*
 * Checks FuzzyMatcher, which scores how well the characters of a query appear in order within a
 * candidate and ranks candidates by that score. Tables of worked cases pin down normalising,
 * scoring and ranking. After them a plain second scorer, working on whole graphemes, is run
 * against the matcher over generated paths, for both the scores and the final order. Scoring takes
 * the query as it stands while ranking normalises it first, so a capital in the query defeats the
 * one and not the other.
 */
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Text/FuzzyMatcher.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// White space goes wherever it stands, not just at the ends, and lower-casing reaches beyond
// ASCII. The no-break space U+00A0 and the ideographic space U+3000 count as white space too. A
// query of spaces ends up empty, which ranking treats as no filter.
TEST(FuzzyMatcher, Normalise) {
    struct Case {
        const char* query;
        const char* normalised;
    } cases[] = {
        {"Read Me", "readme"}, {" \t a\nB ", "ab"}, {"\u00A0x\u3000y", "xy"}, {"ÉCOLE", "école"}, {"   ", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(FuzzyMatcher::normalise(c.query), c.normalised) << c.query;
}

// A matched character earns 1, or 4 when it directly follows the previous match, plus 2 at the
// start or after a separator, plus 1 past the last slash. For "ab" in "a-b" both letters earn 1 +
// 2 + 1, so 8; in "ab" the b earns 4 + 0 + 1, so 9. Taking the first possible match gives "axab"
// 6, although its last two letters alone would earn 2 + 5 = 7.
TEST(FuzzyMatcher, Scores) {
    struct Case {
        // A view carries its length, so the rows with a NUL keep the characters after it; a plain
        // C string would end there.
        std::string_view candidate;
        std::string_view query;
        std::optional<std::int64_t> score;
    } cases[] = {
        {"ab", "ab", 9},
        {"a-b", "ab", 8},
        {"x/ab", "ab", 9},
        {"ba", "ab", std::nullopt},
        {"axab", "ab", 6}, // greedy: a at 0, b at 3
        {"AB", "ab", 9},   // the candidate is lower-cased
        {"ab", "AB", std::nullopt},
        {"README", "README", std::nullopt}, // only the candidate is lower-cased
        {"Ab", "A", std::nullopt},
        {"A-1", "-1", (1 + 0 + 1) + (4 + 2 + 1)},
        {"anything", "", 0},
        {"", "", 0},
        {"", "a", std::nullopt},
        {"x_b", "b", 4},
        {"x.b", "b", 4},
        {"x b", "b", 4},
        {"x/b", "b", 4},
        {"xb", "b", 2},
        {"fooBar", "b", 2}, // no bonus for a case change
        {"src/main.c", "mc", (1 + 2 + 1) + (1 + 2 + 1)},
        {"src/main.c", "s", 1 + 2 + 0},
        {"a/b/c", "abc", (1 + 2 + 0) + (1 + 2 + 0) + (1 + 2 + 1)},
        // Characters, not bytes or code points.
        {"Café/Über.md", "üb", (1 + 2 + 1) + (4 + 0 + 1)},
        {"cafe\u0301.txt", "é", 1 + 0 + 1}, // canonically equivalent
        {"caf\u00E9.txt", "e\u0301", 1 + 0 + 1},
        {"cafe\u0301", "e", std::nullopt}, // e with its accent is one other character
        {"日本/語.txt", "語t", (1 + 2 + 1) + (1 + 2 + 1)},
        {"a\r\nb", "ab", (1 + 2 + 1) + (1 + 0 + 1)},
        {"plain.txt", "é", std::nullopt},
        // A NUL is a character like any other, inside or outside ASCII text.
        {std::string_view("\0e", 2), std::string_view("\0", 1), 1 + 2 + 1},
        {std::string_view("\0\u00E9", 3), std::string_view("\0", 1), 1 + 2 + 1},
    };
    for (auto& c : cases)
        EXPECT_EQ(FuzzyMatcher::score(c.candidate, c.query), c.score) << c.candidate << " / " << c.query;
}

// Higher scores come first, then fewer characters, then input order. In the worked example "ab"
// and "x/ab" both score 9 and the shorter leads, "a-b" follows with 8, and "ba" drops out because
// no b comes after its a.
TEST(FuzzyMatcher, Rank) {
    using List = std::vector<std::string>;
    struct Case {
        const char* name;
        List candidates;
        const char* query;
        List ranked;
    } cases[] = {
        {"worked example", {"ba", "x/ab", "a-b", "ab"}, "ab", {"ab", "x/ab", "a-b"}},
        {"white space only keeps everything", {"b", "a", "c"}, " \t", {"b", "a", "c"}},
        {"empty keeps everything", {"b", "a"}, "", {"b", "a"}},
        {"capitals and inner spaces", {"docs/guide.md", "readme.md"}, "Read Me", {"readme.md"}},
        {"ties keep input order", {"xa", "ya", "za"}, "a", {"xa", "ya", "za"}},
        {"shorter first on equal score", {"xxa", "xa"}, "a", {"xa", "xxa"}},
        {"shorter counts characters, not bytes",
         {"xxxa", "\u00E9\u00E9a"}, // é is two bytes
         "a",
         {"\u00E9\u00E9a", "xxxa"}},
        {"nothing matches", {"abc"}, "z", {}},
    };
    for (auto& c : cases)
        EXPECT_EQ(FuzzyMatcher::rank(c.candidates, c.query), c.ranked) << c.name;
}

// For "ac" both src paths score 8, so the shorter "src/a.c" leads and the indices are 0 and 3; the
// other two lack an a or a c. The indices refer to the input list, not to the ranked one.
TEST(FuzzyMatcher, RankedIndicesMatchRank) {
    std::vector<std::string> candidates{"src/a.c", "lib/b.c", "README", "src/ab.c"};
    auto indices = FuzzyMatcher::rankedIndices(candidates, "ac");
    std::vector<std::string> viaIndices;
    for (auto i : indices)
        viaIndices.push_back(candidates[i]);
    EXPECT_EQ(viaIndices, FuzzyMatcher::rank(candidates, "ac"));
    EXPECT_EQ(FuzzyMatcher::rankedIndices(candidates, " ").size(), candidates.size());
}

} // namespace

namespace {

// The scoring rule written out plainly over user-perceived characters, to hold the byte-wise
// fast path to it.
std::optional<std::int64_t> referenceScore(std::string_view candidate, std::string_view query) {
    std::string lowered = unicode::lowercased(candidate);
    auto c = unicode::graphemes(lowered);
    auto q = unicode::graphemes(query);
    // Ends up just past the last slash: 4 for "a/b/c", 0 without a slash. A trailing slash puts it
    // at the end, so no character earns the file name bonus.
    std::size_t base = 0;
    for (std::size_t k = 0; k < c.size(); ++k)
        if (c[k] == "/")
            base = k + 1;
    std::int64_t total = 0;
    std::size_t pointer = 0;
    std::optional<std::size_t> last;
    for (std::size_t k = 0; k < c.size() && pointer < q.size(); ++k) {
        // A mismatch moves on in the candidate but not in the query, which makes the match greedy:
        // a query character takes the first place that fits and is never moved later.
        if (c[k] != q[pointer])
            continue;
        // The first match has no predecessor, so the test for a value in last must come before
        // reading it; that match earns 1.
        total += (last && *last + 1 == k) ? 4 : 1;
        if (k == 0 || c[k - 1] == "/" || c[k - 1] == "-" || c[k - 1] == "_" || c[k - 1] == "." ||
            c[k - 1] == " ")
            total += 2;
        if (k >= base)
            total += 1;
        last = k;
        ++pointer;
    }
    // Query characters left over mean no match at all, which differs from a score of 0: an empty
    // query skips the loop and scores 0.
    if (pointer < q.size())
        return std::nullopt;
    return total;
}

// The generator starts from a fixed number, so a failure comes back on the next run with the same
// paths. The parts mix capitals, separators, multi-byte letters, a combining accent and a CR LF
// pair, so that ASCII and other text both get compared.
TEST(FuzzyMatcher, AgreesWithReferenceOnGeneratedPaths) {
    const char* parts[] = {"src",      "Sources",    "lib",    "a",     "ab", "b-c",  "x_y",     "main",
                           "Main.cpp", "view.swift", "README", "tests", "ä",  "日本", "e\u0301", "r\r\nn"};
    const char* queries[] = {"a",   "ab",  "sm",          "src", "main", "mcpp",   "readme",
                             "b-c", "x_y", "srcmainview", "ä",   "日",   "e\u0301"};
    std::uint32_t state = 12345;
    // Relies on unsigned arithmetic wrapping at 32 bits. The low bits of such a generator repeat
    // after short cycles, so the uses below shift them away.
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    std::vector<std::string> candidates;
    for (int i = 0; i < 2000; ++i) {
        std::string path;
        // The top three bits give 0 to 7, so a path has 1 to 8 parts.
        int depth = 1 + static_cast<int>(next() >> 29);
        for (int d = 0; d < depth; ++d) {
            if (d > 0)
                path += (next() >> 31) ? "/" : ".";
            path += parts[(next() >> 16) % std::size(parts)];
        }
        candidates.push_back(path);
    }
    for (const char* query : queries) {
        for (const auto& candidate : candidates)
            ASSERT_EQ(FuzzyMatcher::score(candidate, query), referenceScore(candidate, query))
                << candidate << " / " << query;
        // Ranking is a stable sort by score, then by character count.
        std::vector<std::pair<std::int64_t, std::string>> scored;
        for (const auto& candidate : candidates)
            if (auto s = referenceScore(candidate, query))
                scored.emplace_back(*s, candidate);
        std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first)
                return a.first > b.first;
            return unicode::graphemeCount(a.second) < unicode::graphemeCount(b.second);
        });
        std::vector<std::string> expected;
        for (auto& [s, candidate] : scored)
            expected.push_back(candidate);
        // The queries are lower-case and free of white space, so normalising inside rank leaves
        // them alone and the expected list can be scored with the raw query.
        EXPECT_EQ(FuzzyMatcher::rank(candidates, query), expected) << query;
    }
}

} // namespace
