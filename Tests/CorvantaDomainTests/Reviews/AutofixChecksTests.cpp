/*
 * Pins how required check names and a list of results become a verdict on failures. make() keeps
 * the results whose names are required, isComplete() tells whether the required names are settled,
 * and failures() stays empty until they are. Reading from JSON does not apply the filter of
 * make(), so a stored record comes back as written.
 */
#include "CorvantaDomain/Reviews/AutofixChecks.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Run ID and link are the same for each result built here, so results differ only by name, status
// and conclusion.
AutofixCheck check(std::string name, std::string status, std::string conclusion) {
    return AutofixCheck{std::move(name), std::move(status), std::move(conclusion), "run:1", "https://x/1"};
}

TEST(AutofixCheck, FailureConclusionsAreExact) {
    // The comparison is case-sensitive: "failure" is not a failure, and neither is an empty
    // conclusion.
    struct Case {
        const char* conclusion;
        bool failure;
    } cases[] = {
        {"FAILURE", true},    {"ERROR", true},    {"TIMED_OUT", true}, {"STARTUP_FAILURE", true},
        {"CANCELLED", false}, {"NEUTRAL", false}, {"SKIPPED", false},  {"SUCCESS", false},
        {"failure", false},   {"", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(check("A", "COMPLETED", c.conclusion).isFailure(), c.failure) << c.conclusion;
}

TEST(AutofixChecks, CompletenessAndFailures) {
    // Failures are held back while a required name is unsettled: A failed and B absent gives 0. In
    // "all complete", A and C fail, B's CANCELLED does not count and A's later SUCCESS does not
    // cancel its earlier FAILURE, which gives 2.
    struct Case {
        const char* name;
        std::set<std::string> required;
        std::vector<AutofixCheck> results;
        bool complete;
        std::size_t failures;
    } cases[] = {
        {"nothing required", {}, {}, true, 0},
        {"one name still without a result", {"A", "B"}, {check("A", "COMPLETED", "FAILURE")}, false, 0},
        {"completed without conclusion", {"A"}, {check("A", "COMPLETED", "")}, false, 0},
        {"still running", {"A"}, {check("A", "IN_PROGRESS", "")}, false, 0},
        {"status case matters", {"A"}, {check("A", "completed", "FAILURE")}, false, 0},
        {"all complete",
         {"A", "B", "C"},
         {check("A", "COMPLETED", "FAILURE"), check("B", "COMPLETED", "CANCELLED"),
          check("C", "COMPLETED", "TIMED_OUT"), check("A", "COMPLETED", "SUCCESS")},
         true,
         2},
        {"one rerun still running",
         {"A"},
         {check("A", "COMPLETED", "FAILURE"), check("A", "QUEUED", "")},
         false,
         0},
    };
    for (auto& c : cases) {
        auto checks = AutofixChecks::make(c.required, c.results);
        EXPECT_EQ(checks.isComplete(), c.complete) << c.name;
        EXPECT_EQ(checks.failures().size(), c.failures) << c.name;
    }
}

TEST(AutofixChecks, MakeKeepsRequiredResultsInOrder) {
    auto a1 = check("A", "COMPLETED", "FAILURE"), c = check("C", "COMPLETED", "FAILURE"),
         a2 = check("A", "COMPLETED", "SUCCESS");
    auto checks = AutofixChecks::make({"A"}, {a1, c, a2});
    // C is dropped as not required; both results for A stay, without merging by name.
    EXPECT_EQ(checks.results, (std::vector<AutofixCheck>{a1, a2}));
    EXPECT_EQ(checks.failures(), std::vector<AutofixCheck>{a1});
    EXPECT_TRUE(AutofixChecks::make({}, {a1, c}).results.empty());
}

TEST(AutofixChecks, JsonIsNotFilteredAgain) {
    auto value =
        json::parse(R"({"required":[],"results":[{"name":"X","status":"COMPLETED","conclusion":"FAILURE",)"
                    R"("runID":"","link":""}]})");
    // X is kept although nothing is required, yet it does not count as a failure.
    auto checks = autofixChecksFromJson(value);
    EXPECT_EQ(checks.results.size(), 1u);
    EXPECT_TRUE(checks.isComplete());
    EXPECT_TRUE(checks.failures().empty());

    // B has no result here, so an incomplete set has to survive the round trip too.
    auto built = AutofixChecks::make({"B", "A"}, {check("A", "COMPLETED", "SUCCESS")});
    EXPECT_EQ(autofixChecksFromJson(json::parse(json::dump(toJson(built)))), built);
}

TEST(AutofixChecks, RejectsMissingOrMistypedKeys) {
    const char* cases[] = {
        R"({"results":[]})",
        R"({"required":[]})",
        R"({"required":[1],"results":[]})",
        R"({"required":[],"results":[{"name":"X","status":"COMPLETED","conclusion":"FAILURE","runID":""}]})",
        R"({"required":[],"results":[{"name":"X","status":null,"conclusion":"","runID":"","link":""}]})",
    };
    for (const char* text : cases)
        EXPECT_THROW(autofixChecksFromJson(json::parse(text)), JsonError) << text;
}

} // namespace
