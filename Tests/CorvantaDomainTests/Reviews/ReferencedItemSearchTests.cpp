/*
 * Pins the order in which one generic search ranks issues, pull requests and security advisories.
 * rank() trims the query and then takes one of two routes. A number, with or without a leading
 * "#", is matched against references only; other text matches references first and then titles
 * fuzzily. A blank query returns the whole list in its given order.
 */
#include "CorvantaDomain/Reviews/IssueSummary.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/ReferencedItemSearch.h"
#include "CorvantaDomain/Reviews/SecurityAdvisorySummary.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Stops the build if a summary type no longer meets what rank() needs from its items.
static_assert(ReferencedItem<IssueSummary>);
static_assert(ReferencedItem<PullRequestSummary>);
static_assert(ReferencedItem<SecurityAdvisorySummary>);

std::vector<std::int64_t> numbers(const std::vector<IssueSummary>& issues) {
    std::vector<std::int64_t> result;
    for (const auto& issue : issues)
        result.push_back(issue.number);
    return result;
}

TEST(ReferencedItemSearch, RanksIssues) {
    // Issue 7 has "12" in its title and must not turn up for the query "12", since number queries
    // ignore titles. Issue 12 is listed after 120 yet comes first as the exact match; 120 and 312
    // merely contain the digits.
    std::vector<IssueSummary> issues{
        {7, "Crash 12 times on launch"}, {120, "Login form"}, {12, "Dark mode"}, {312, "Sidebar width"}};
    struct Case {
        const char* query;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"12", {12, 120, 312}},
        {"#12", {12, 120, 312}},
        {"  #12 \n", {12, 120, 312}},
        {"   ", {7, 120, 12, 312}},
        {"#", {7, 120, 12, 312}},
        {"", {7, 120, 12, 312}},
        {"##12", {120, 12}},  // references holding "#12", in given order; 312 is left out
        {"1 2", {7}},         // not a number: only the title with the digits in order
        {"\u0661\u0662", {}}, // Arabic-Indic digits are not a number query
        {"dark", {12}},
        {"lgn", {120}},
    };
    for (auto& c : cases)
        EXPECT_EQ(numbers(ReferencedItemSearch::rank(issues, c.query)), c.expected) << c.query;
}

TEST(ReferencedItemSearch, TextModeScoresTitlesAfterReferenceMatches) {
    // "1 2" finds "Zoom 12 levels" even though no space separates the digits there, so the space
    // in the query need not be matched.
    std::vector<IssueSummary> issues{{5, "Zoom 12 levels"}, {1, "a 1 b 2"}, {12, "Other"}};
    // Not a number query, so #12 is not found by its reference; titles are scored instead.
    auto ranked = numbers(ReferencedItemSearch::rank(issues, "1 2"));
    EXPECT_EQ(ranked, (std::vector<std::int64_t>{5, 1}));
}

TEST(ReferencedItemSearch, AdvisoriesMatchReferenceIgnoringCase) {
    // The first title contains "ghsa" but no "x", so "ghsa-xxxx" leaves it out. The second matches
    // by its reference despite the different case.
    std::vector<SecurityAdvisorySummary> advisories{
        {"GHSA-aaaa-bbbb-cccc", "Path traversal in ghsa parser"},
        {"GHSA-xxxx-yyyy-zzzz", "Token leak"},
        {"GHSA-qqqq-rrrr-ssss", "Ghost sessions"},
    };
    auto ranked = ReferencedItemSearch::rank(advisories, "ghsa-xxxx");
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0].ghsaID, "GHSA-xxxx-yyyy-zzzz");

    // Found by reference first, not repeated among fuzzy title matches; equal scores keep order.
    std::vector<SecurityAdvisorySummary> list{
        {"GHSA-1111-2222-3333", "tok"}, {"GHSA-tok0-0000-0000", "Token"}, {"GHSA-4444-5555-6666", "tok"}};
    auto byText = ReferencedItemSearch::rank(list, "TOK");
    // The second advisory holds "tok" in both its reference and its title; a count of 3 shows that
    // it is listed once.
    ASSERT_EQ(byText.size(), 3u);
    EXPECT_EQ(byText[0].ghsaID, "GHSA-tok0-0000-0000");
    EXPECT_EQ(byText[1].ghsaID, "GHSA-1111-2222-3333");
    EXPECT_EQ(byText[2].ghsaID, "GHSA-4444-5555-6666");
}

TEST(ReferencedItemSearch, PullRequestsByNumber) {
    // 42 has a 7 in its title only, which a number query does not look at.
    std::vector<PullRequestSummary> prs{
        {.number = 42, .title = "Add 7 things", .url = "u", .headBranch = "a"},
        {.number = 7, .title = "Fix", .url = "u", .headBranch = "b"}};
    auto ranked = ReferencedItemSearch::rank(prs, "7");
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0].number, 7);
}

TEST(IssueSummary, Json) {
    IssueSummary issue{12, "Dark mode"};
    EXPECT_EQ(json::dump(toJson(issue)), R"({"number":12,"title":"Dark mode"})");
    EXPECT_EQ(issueSummaryFromJson(toJson(issue)), issue);
    // Both keys are required, and neither a number given as text nor a null title is converted.
    const char* bad[] = {R"({"number":12})", R"({"title":"x"})", R"({"number":"12","title":"x"})",
                         R"({"number":12,"title":null})"};
    for (const char* text : bad)
        EXPECT_THROW(issueSummaryFromJson(json::parse(text)), JsonError) << text;
}

} // namespace
