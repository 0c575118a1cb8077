/*
 * Covers the JSON form of a review comment and of maps keyed by review bot. A comment has four
 * required keys and four optional ones, which are left out when unset and may be null when read.
 * Bot maps are stored as a flat array of alternating keys and values, with a caller's function
 * converting each value.
 */
#include "CorvantaDomain/Reviews/ReviewBot+Map.h"
#include "CorvantaDomain/Reviews/ReviewComment.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(ReviewComment, ReadsWithOnlyRequiredKeysAndWritesThemBack) {
    // A negative ID and an empty kind are both valid; the kind has to be present but need not say
    // anything.
    Json object = json::parse(R"({"id":-42,"author":"octocat","body":"Looks good","kind":""})");
    ReviewComment comment = reviewCommentFromJson(object);
    EXPECT_EQ(comment, (ReviewComment{-42, "octocat", "Looks good", "", {}, {}, {}, {}}));
    EXPECT_EQ(json::dump(toJson(comment)), R"({"author":"octocat","body":"Looks good","id":-42,"kind":""})");
}

TEST(ReviewComment, RoundTripsEveryField) {
    ReviewComment comment{7,          "coderabbitai[bot]",
                          "Fix this", "COMMENTED",
                          "PRR_kw",   "Bot",
                          "abc123",   Date::fromUtc(2025, 3, 4, 5, 6, 7)};
    EXPECT_EQ(reviewCommentFromJson(json::parse(json::dump(toJson(comment)))), comment);
    // Null optionals read as absent.
    auto nulls = json::parse(
        R"({"id":1,"author":"a","body":"b","kind":"APPROVED","nodeID":null,"authorType":null,"commit":null,"date":null})");
    EXPECT_EQ(reviewCommentFromJson(nulls), (ReviewComment{1, "a", "b", "APPROVED", {}, {}, {}, {}}));
}

TEST(ReviewComment, RejectsMissingOrMistypedKeys) {
    // A date with fractional seconds is rejected, and so is an ID of 1.5 rather than being
    // rounded. An array holding the right values in order is no substitute for an object.
    const char* cases[] = {
        R"({"id":"1","author":"a","body":"b","kind":""})",
        R"({"id":1.5,"author":"a","body":"b","kind":""})",
        R"({"author":"a","body":"b","kind":""})",
        R"({"id":1,"author":null,"body":"b","kind":""})",
        R"({"id":1,"author":"a","body":"b"})",
        R"({"id":1,"author":"a","body":"b","kind":"","nodeID":5})",
        R"({"id":1,"author":"a","body":"b","kind":"","date":"2025-03-04T05:06:07.5Z"})",
        R"([1,"a","b",""])",
    };
    for (const char* text : cases)
        EXPECT_THROW(reviewCommentFromJson(json::parse(text)), JsonError) << text;
}

TEST(ReviewBotMap, IsWrittenAsAlternatingArray) {
    // Inserted with codeRabbit first but written with copilot first: the order comes from the
    // map's key order, not from insertion.
    std::map<ReviewBot, std::int64_t> requests{{ReviewBot::codeRabbit, 2}, {ReviewBot::copilot, 1}};
    Json written = reviewBotMapToJson(requests, [](std::int64_t n) { return Json(n); });
    EXPECT_EQ(json::dump(written), R"(["copilot",1,"codeRabbit",2])");
    auto read = reviewBotMapFromJson<std::int64_t>(written, [](const Json& v) { return json::asInt(v); });
    EXPECT_EQ(read, requests);

    auto readInt = [](const Json& v) { return json::asInt(v); };
    // In turn: an object instead of an array, a key without its value, a bot name in the wrong
    // case, and a value that the conversion function refuses.
    const char* bad[] = {R"({"copilot":1})", R"(["copilot"])", R"(["Copilot",1])", R"(["copilot","1"])"};
    for (const char* text : bad)
        EXPECT_THROW(reviewBotMapFromJson<std::int64_t>(json::parse(text), readInt), JsonError) << text;
}

} // namespace
