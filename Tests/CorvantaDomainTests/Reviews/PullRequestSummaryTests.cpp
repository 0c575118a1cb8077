/*
 * Covers reading, writing and the derived values of a pull request summary, plus the identity of a
 * search hit. Two samples drive the tests: basic() sets just the four required fields and leaves
 * the rest to defaults, while full() fills in the optional ones as well. Reading accepts missing
 * or null optional keys but throws on wrong types. The derived copies return a changed summary and
 * leave the fields they are not concerned with as they were.
 */
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Text/SearchHit.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

PullRequestSummary basic() {
    return PullRequestSummary{
        .number = 12, .title = "Fix", .url = "https://github.com/a/b/pull/12", .headBranch = "fix"};
}

// Values differ from the defaults where possible, so a field lost in a round trip shows up as an
// inequality. The body is empty but present, which must stay distinct from no body at all.
PullRequestSummary full() {
    return PullRequestSummary{
        .number = 42,
        .title = "Add login",
        .url = "https://github.com/acme/app/pull/42",
        .headBranch = "feature/login",
        .mergeable = "MERGEABLE",
        .reviewDecision = "APPROVED",
        .checks = "FAILURE",
        .failingCheckLinks = {"https://ci/1", "https://ci/2"},
        .baseBranch = "main",
        .state = "MERGED",
        .isDraft = true,
        .hasAutomerge = true,
        .author = "octocat",
        .body = "",
        .isQueued = true,
        .closedAt = Date::fromUtc(2025, 3, 4, 5, 6, 7),
        .headCommit = "abc",
        .awaitsCopilotReview = true,
        .copilotReviewedAt = Date::fromUtc(2024, 1, 2),
        .unresolvedComments = 3,
        .labels = {"bug", "ui"},
        .autofixChecks =
            AutofixChecks::make({"build"}, {{"build", "COMPLETED", "FAILURE", "run:9", "https://ci/1"}}),
        .headRepository = "fork/app",
        .stackStanding = StackStanding{2, 3, "base"},
        .optionalFailures = 1,
    };
}

TEST(PullRequestSummary, ReadsWithOnlyTheFourRequiredKeys) {
    auto read = pullRequestSummaryFromJson(json::parse(
        R"({"number":12,"title":"Fix","url":"https://github.com/a/b/pull/12","headBranch":"fix"})"));
    // Comparing with basic() proves that absent keys end up with the same defaults as members left
    // out of the initializer.
    EXPECT_EQ(read, basic());
    EXPECT_EQ(read.state, "OPEN");
    auto nulls = pullRequestSummaryFromJson(json::parse(
        R"({"number":12,"title":"Fix","url":"https://github.com/a/b/pull/12","headBranch":"fix","state":null,)"
        R"("isDraft":null,"labels":null,"autofixChecks":null,"stackStanding":null,"unknownKey":[1]})"));
    // Null counts as absent even for keys that are not optional members: a null state still reads
    // as "OPEN".
    EXPECT_EQ(nulls, basic());
}

TEST(PullRequestSummary, WrongTypesFailTheReading) {
    // The four required members in valid form, so that in the cases built on it only the appended
    // key can cause the failure.
    const std::string base = R"("number":1,"title":"t","url":"u","headBranch":"h")";
    const std::string cases[] = {
        R"({"number":"1","title":"t","url":"u","headBranch":"h"})",
        R"({"number":1,"title":"t","url":"u"})",
        R"({"number":1,"title":null,"url":"u","headBranch":"h"})",
        "{" + base + R"(,"isDraft":"true"})",
        "{" + base + R"(,"state":1})",
        "{" + base + R"(,"unresolvedComments":true})",
        "{" + base + R"(,"labels":"bug"})",
        "{" + base + R"(,"failingCheckLinks":[1]})",
        "{" + base + R"(,"closedAt":"yesterday"})",
        "{" + base + R"(,"autofixChecks":{"required":[]}})",
        "{" + base + R"(,"stackStanding":{"position":1}})",
        "{" + base + R"(,"optionalFailures":1.5})",
        "[]",
    };
    for (const auto& text : cases)
        EXPECT_THROW(pullRequestSummaryFromJson(json::parse(text)), JsonError) << text;
}

TEST(PullRequestSummary, RoundTrips) {
    for (const auto& summary : {basic(), full()}) {
        auto text = json::dump(toJson(summary));
        EXPECT_EQ(pullRequestSummaryFromJson(json::parse(text)), summary) << text;
    }
    auto written = toJson(basic());
    // Defaults are written out as well, so the text holds 17 keys although only four were set;
    // author has no value and is omitted.
    EXPECT_EQ(written.size(), 17u); // every non-optional key, no optional one
    EXPECT_FALSE(written.contains("author"));
    EXPECT_EQ(written["state"], "OPEN");
    EXPECT_EQ(written["failingCheckLinks"], Json::array());
}

TEST(PullRequestSummary, ChecksDescription) {
    // The count of optional failures is mentioned only when checks is exactly "SUCCESS": with 1
    // the text says "check", with 2 "checks". In the other cases the state is just lowercased, so
    // "FAILURE" with 2 gives "failure", and lowercase "success" does not qualify for the longer
    // text.
    struct Case {
        const char* checks;
        std::int64_t optionalFailures;
        const char* description;
    } cases[] = {
        {"SUCCESS", 0, "success"},
        {"SUCCESS", 1, "passing; 1 optional check failing"},
        {"SUCCESS", 2, "passing; 2 optional checks failing"},
        {"FAILURE", 2, "failure"},
        {"success", 2, "success"},
        {"PENDING", 0, "pending"},
        {"", 0, ""},
    };
    for (auto& c : cases) {
        auto summary = basic();
        summary.checks = c.checks;
        summary.optionalFailures = c.optionalFailures;
        EXPECT_EQ(summary.checksDescription(), c.description) << c.checks << " " << c.optionalFailures;
    }
}

TEST(PullRequestSummary, DerivedValues) {
    auto summary = basic();
    EXPECT_EQ(summary.reference(), "#12");
    EXPECT_EQ(summary.checksPageURL(), "https://github.com/a/b/pull/12/checks");
    // A click goes straight to the failing check only when there is exactly one link. With none or
    // several there is no single target, so the checks page is used.
    struct Case {
        std::vector<std::string> links;
        std::string click;
    } cases[] = {
        {{}, "https://github.com/a/b/pull/12/checks"},
        {{"https://ci/1"}, "https://ci/1"},
        {{"https://ci/1", "https://ci/2"}, "https://github.com/a/b/pull/12/checks"},
    };
    for (auto& c : cases) {
        summary.failingCheckLinks = c.links;
        EXPECT_EQ(summary.checksClickURL(), c.click);
    }
    summary.checks = "FAILURE";
    EXPECT_TRUE(summary.hasFailingChecks());
}

TEST(PullRequestSummary, DerivedCopies) {
    // Starts from full() because basic() has no check results or standing that a copy could
    // wrongly drop or keep.
    auto original = full();
    auto retitled = original.retitled("New", "");
    EXPECT_EQ(retitled.title, "New");
    EXPECT_EQ(retitled.body, std::optional<std::string>(""));
    // With title and body put back, equality shows that retitled() touched nothing else.
    retitled.title = original.title;
    retitled.body = original.body;
    EXPECT_EQ(retitled, original);

    // Everything that came from the finished checks is reset: links, optional failures and autofix
    // results. Merge state, review decision and stack standing do not depend on the checks and are
    // kept.
    auto awaiting = original.awaitingChecks();
    EXPECT_EQ(awaiting.checks, "PENDING");
    EXPECT_TRUE(awaiting.failingCheckLinks.empty());
    EXPECT_EQ(awaiting.optionalFailures, 0);
    EXPECT_EQ(awaiting.autofixChecks, std::nullopt);
    EXPECT_FALSE(toJson(awaiting).contains("autofixChecks"));
    EXPECT_EQ(awaiting.mergeable, "MERGEABLE");
    EXPECT_EQ(awaiting.reviewDecision, "APPROVED");
    EXPECT_EQ(awaiting.stackStanding, original.stackStanding);
}

TEST(SearchHit, IdentityIsFileAndLine) {
    // Same file and line but different text: the IDs match, while equality also compares the text
    // and so differs.
    SearchHit a{"src/a.c", 7, "int x;"}, b{"src/a.c", 7, "other"};
    EXPECT_EQ(a.id(), "src/a.c:7");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
}

} // namespace
