// The finder's results: ranked file names capped at twelve, content hits with their previews, and
// the length a content query needs.

#include "ReviewFeature/Editor/FinderResult.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// Reduces results to their paths for easy comparison, and checks on the way that a match on a file
// name carries neither a line nor a preview.
std::vector<std::string> filesOf(const std::vector<FinderResult>& results) {
    std::vector<std::string> files;
    for (const auto& result : results) {
        EXPECT_FALSE(result.line);
        EXPECT_FALSE(result.preview);
        files.push_back(result.file);
    }
    return files;
}

TEST(FinderResult, FileNamesShowTheTwelveBestOfManyMatches) {
    // Two-digit numbers keep the forty paths equally long, so neither score nor length can tell
    // them apart.
    std::vector<std::string> files;
    for (int index = 10; index < 50; ++index)
        files.push_back("src/module" + std::to_string(index) + "/x.txt");
    files.push_back("x.txt"); // sorts last, matches best
    // Of 41 matches twelve remain: "x.txt" itself, then module10 to module20 in the list's order.
    auto results = FinderResult::fileNameResults(files, "x.txt");
    ASSERT_EQ(results.size(), 12u);
    EXPECT_EQ(results[0].file, "x.txt");
    // The rest score alike and are as long as each other: the list's order.
    for (std::size_t index = 1; index < results.size(); ++index)
        EXPECT_EQ(results[index].file, files[index - 1]);
}

TEST(FinderResult, EqualScoresShowShorterPathsFirstThenTheListOrder) {
    // The same match in each: the query's letters start the last component.
    const std::vector<std::string> files = {"a/bb/main.c", "a/b/main.c", "c/d/main.c", "a/main.c"};
    // The lengths are 11, 10, 10 and 8. The shortest comes first, and the two of length 10 keep
    // the order they had in the list.
    EXPECT_EQ(filesOf(FinderResult::fileNameResults(files, "main.c")),
              (std::vector<std::string>{"a/main.c", "a/b/main.c", "c/d/main.c", "a/bb/main.c"}));
}

TEST(FinderResult, QueriesOfSpacesKeepTheListAndAnEmptyQueryFindsNothing) {
    std::vector<std::string> files;
    for (int index = 10; index < 30; ++index)
        files.push_back("f" + std::to_string(index));
    // A query of spaces only filters nothing, so the first twelve, f10 to f21, come back unranked.
    auto spaces = filesOf(FinderResult::fileNameResults(files, "   "));
    EXPECT_EQ(spaces, std::vector<std::string>(files.begin(), files.begin() + 12));
    EXPECT_TRUE(FinderResult::fileNameResults(files, "").empty());
    EXPECT_TRUE(FinderResult::fileNameResults(files, "qq").empty());
    // Case and spaces in the query are ignored, and "f", "2" and "9" must occur in that order,
    // which only f29 offers.
    EXPECT_EQ(filesOf(FinderResult::fileNameResults(files, "F 2 9")), std::vector<std::string>{"f29"});
}

TEST(FinderResult, AContentHitKeepsItsLineAndTrimsSpacesAndTabsFromThePreview) {
    struct Case {
        std::string text;
        std::string preview;
    };
    // Only spaces and tabs are trimmed, and only at the ends; a non-breaking space is kept.
    const std::vector<Case> cases = {
        {"\t  return 0;  \t", "return 0;"},
        {"plain", "plain"},
        {" \t ", ""},
        {"", ""},
        {"\u00a0keeps other spaces\u00a0", "\u00a0keeps other spaces\u00a0"},
    };
    for (const auto& c : cases) {
        auto result = FinderResult::contentResult(SearchHit{"src/main.c", 40, c.text});
        EXPECT_EQ(result, (FinderResult{"src/main.c", 40, c.preview})) << c.text;
        EXPECT_EQ(result.id(), "src/main.c:40");
    }
    // Without a line the id ends in 0, as the first line of a file is 1.
    EXPECT_EQ((FinderResult{"a:b", std::nullopt, std::nullopt}).id(), "a:b:0");
}

TEST(FinderResult, ContentQueriesNeedThreeCharactersNotBytes) {
    // Characters are code points. Two emoji take eight bytes in UTF-8 and four units in UTF-16,
    // yet count as two and are too short. Spaces count too, so "  a" is long enough, and a leading
    // "--" is text like any other.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},   {"ab", false},   {"abc", true}, {"  a", true}, {"éé", false},
        {"ééé", true}, {"日本", false}, {"--p", true}, {"😀😀", false}, {"😀😀😀", true},
    };
    for (const auto& [query, searches] : cases)
        EXPECT_EQ(FinderResult::searchesContentsFor(query), searches) << query;
}

} // namespace
} // namespace corvanta
