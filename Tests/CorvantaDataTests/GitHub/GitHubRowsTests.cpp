/*
 * Checks how GitHubClient::summaries turns the JSON text of a pull request listing into
 * PullRequestSummary rows. The tests feed it fixture files or inline JSON together with a callback
 * that names the required checks of a base branch, then compare whole rows or single fields.
 * RequiredChecksTable supplies that callback and records the branches it was asked about, so a
 * test can check the questions as well as the rows. The last argument of summaries decides about
 * rows without check entries: with true such a row is pending when checks are required, with false
 * its grade stays empty.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "CorvantaDomain/Json/Json.h"

#include <gtest/gtest.h>
#include <map>

namespace corvanta {
namespace {

using testing::ghFixture;

// Answers from a table and remembers every question.
struct RequiredChecksTable {
    // A base missing here is answered with nullopt, meaning unknown, which is not the same as a
    // known but empty set.
    std::map<std::string, std::set<std::string>> answers;
    // Holds the bases in call order with repeats, so a base asked about twice would show up twice.
    std::vector<std::string> asked;

    // The returned function points back to this table, so the table must stay alive and in place
    // for as long as the function may be called.
    GitHubClient::RequiredChecks callable() {
        return [this](const std::string& base) -> std::optional<std::set<std::string>> {
            asked.push_back(base);
            auto found = answers.find(base);
            if (found == answers.end())
                return std::nullopt;
            return found->second;
        };
    }
};

// Year and month are fixed, so at(2, 9, 30) is 2024-05-02 09:30 UTC.
Date at(int day, int hour, int minute) {
    return Date::fromUtc(2024, 5, day, hour, minute);
}

TEST(GitHubRowsTests, decodesSummariesWithGradedChecksReviewsAndLabels) {
    RequiredChecksTable required{{{"main", {"build", "ci/test"}}}, {}};

    auto summaries = GitHubClient::summaries(ghFixture("pr-list-mine.json"), required.callable(), true);

    // The order of the questions is left open, hence the sort. Two of the rows share the base
    // main, yet it appears once: a base is asked about once per listing, not once per row.
    std::sort(required.asked.begin(), required.asked.end());
    EXPECT_EQ(required.asked, (std::vector<std::string>{"main", "release"}));
    ASSERT_EQ(summaries.size(), 3u);

    PullRequestSummary cache;
    cache.number = 12;
    cache.title = "Cache the listing";
    cache.url = "https://github.com/acme/tool/pull/12";
    cache.headBranch = "feature/cache";
    cache.mergeable = "MERGEABLE";
    cache.reviewDecision = "APPROVED";
    cache.checks = "SUCCESS"; // the failing lint run is not required
    cache.baseBranch = "main";
    cache.state = "OPEN";
    cache.hasAutomerge = true;
    cache.author = "octocat";
    cache.body = "Adds the cache.\r\n\r\nFixes #3";
    cache.headCommit = "3f2a9c1d";
    cache.awaitsCopilotReview = true;
    cache.copilotReviewedAt = at(2, 9, 30);
    cache.labels = {"B", "a", "b"};
    // The failing run that the grade leaves out is still counted here.
    cache.optionalFailures = 1;
    // The picture holds the required names and the entries that bear them, so the failing lint run
    // is absent. The fourth field tells entries apart: run: with the run number that also stands
    // in the link, or status: with the name and a time.
    cache.autofixChecks =
        AutofixChecks{{"build", "ci/test"},
                      {
                          {"build", "COMPLETED", "SUCCESS", "run:100",
                           "https://github.com/acme/tool/actions/runs/100/job/200"},
                          {"ci/test", "COMPLETED", "SUCCESS", "status:ci/test:2024-05-01T08:05:00Z",
                           "https://ci.example.com/test/1"},
                      }};
    // The whole row is compared, so a field not set above must have kept its default.
    EXPECT_EQ(summaries[0], cache);

    // No required checks known for "release": every entry is graded and no check picture is made.
    PullRequestSummary crash;
    crash.number = 13;
    crash.title = "Fix the crash on start";
    crash.url = "https://github.com/acme/tool/pull/13";
    crash.headBranch = "fix/crash";
    crash.mergeable = "UNKNOWN";
    crash.checks = "FAILURE";
    crash.failingCheckLinks = {"https://github.com/acme/tool/actions/runs/300/job/402"};
    crash.baseBranch = "release";
    crash.state = "MERGED";
    crash.isDraft = true;
    crash.author = "hubot";
    crash.body = "";
    crash.closedAt = at(4, 12, 0);
    crash.headCommit = "9b8c7d6e";
    EXPECT_EQ(summaries[1], crash);

    // Asked for checks, none reported yet, two required: pending.
    PullRequestSummary docs;
    docs.number = 14;
    docs.title = "Document the cache";
    docs.url = "https://github.com/acme/tool/pull/14";
    docs.headBranch = "docs/readme";
    docs.checks = "PENDING";
    docs.baseBranch = "main";
    docs.author = "octocat";
    // The required names are known, so there is a picture even though its entry list is empty. The
    // row before has no picture at all.
    docs.autofixChecks = AutofixChecks{{"build", "ci/test"}, {}};
    EXPECT_EQ(summaries[2], docs);
}

TEST(GitHubRowsTests, anOpenListingGradesOnlyRowsThatCarryChecks) {
    // An answer for develop is ready, yet the asked list below holds main alone: with false as the
    // last argument, a base is asked about just for rows that carry checks.
    RequiredChecksTable required{{{"main", {"build"}}, {"develop", {"x"}}}, {}};

    auto summaries = GitHubClient::summaries(ghFixture("pr-list-open.json"), required.callable(), false);

    EXPECT_EQ(required.asked, (std::vector<std::string>{"main"}));
    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_EQ(summaries[0].checks, "");
    // Its base was asked about for another row: the answer shapes the check picture only.
    EXPECT_EQ(summaries[0].autofixChecks, (AutofixChecks{{"build"}, {}}));
    EXPECT_EQ(summaries[1].checks, "FAILURE");
    EXPECT_EQ(summaries[1].failingCheckLinks,
              (std::vector<std::string>{"https://github.com/acme/tool/actions/runs/5/job/6"}));
    EXPECT_EQ(summaries[2].checks, "");
    // No picture at all, unlike the first row, whose picture has a required name but no entries.
    EXPECT_EQ(summaries[2].autofixChecks, std::nullopt);
}

// Most cases spoil the second row of a good listing and leave the other rows readable, so an empty
// result shows that one bad row voids them all. The asked list must stay empty too, which means
// that the whole listing is decoded before the first question is put.
TEST(GitHubRowsTests, oneBadRowEmptiesTheWholeAnswerWithoutAskingForRequiredChecks) {
    Json listing = json::parse(ghFixture("pr-list-mine.json"));
    struct Case {
        std::string what;
        std::string text;
    };
    // Each call works on a fresh copy, so the cases do not build on one another. The row is passed
    // by reference, which lets a case replace it entirely, as the one that turns it into a string
    // does.
    auto changed = [&](auto change) {
        Json copy = listing;
        change(copy[1]);
        return copy.dump();
    };
    // Several cases are near misses: "13" and 13.5 must not be turned into the number 13, nor
    // "true" into a flag.
    const std::vector<Case> cases{
        {"a row without number", changed([](Json& row) { row.erase("number"); })},
        {"a null title", changed([](Json& row) { row["title"] = nullptr; })},
        {"a number in quotes", changed([](Json& row) { row["number"] = "13"; })},
        {"a fractional number", changed([](Json& row) { row["number"] = 13.5; })},
        {"a date with fractional seconds",
         changed([](Json& row) { row["closedAt"] = "2024-05-04T12:00:00.5Z"; })},
        {"a date without a zone", changed([](Json& row) { row["closedAt"] = "2024-05-04T12:00:00"; })},
        {"a label without a name",
         changed([](Json& row) { row["labels"] = Json::parse(R"([{"color":"fff"}])"); })},
        {"a check entry with a numeric name",
         changed([](Json& row) { row["statusCheckRollup"][0]["name"] = 5; })},
        {"a draft flag in quotes", changed([](Json& row) { row["isDraft"] = "true"; })},
        {"review requests that are no list",
         changed([](Json& row) { row["reviewRequests"] = Json::object(); })},
        {"a row that is no object", changed([](Json& row) { row = "#13"; })},
        {"an object instead of a list", listing[0].dump()},
        {"no JSON", "no pull requests found\n"},
        {"nothing", ""},
    };
    for (const auto& [what, text] : cases) {
        RequiredChecksTable required{{{"main", {"build"}}}, {}};
        EXPECT_TRUE(GitHubClient::summaries(text, required.callable(), true).empty()) << what;
        EXPECT_TRUE(required.asked.empty()) << what;
    }
}

TEST(GitHubRowsTests, optionalKeysTakeTheirDefaults) {
    struct Case {
        std::string extra;
        bool hasAutomerge;
        bool awaitsCopilotReview;
    };
    // An empty autoMergeRequest object counts as automerge being on, while null and a missing key
    // do not. The last login differs from the one before in its capital C and the absent [bot],
    // and is not taken for the awaited reviewer; the entry with a slug and no login does not spoil
    // the row.
    const std::vector<Case> cases{
        {"", false, false},
        {R"(,"autoMergeRequest":null)", false, false},
        {R"(,"autoMergeRequest":{})", true, false},
        {R"(,"reviewRequests":[{"login":"copilot-pull-request-reviewer[bot]"}])", false, true},
        {R"(,"reviewRequests":[{"login":"Copilot-pull-request-reviewer"},{"slug":"core"}])", false, false},
    };
    for (const auto& [extra, hasAutomerge, awaitsCopilotReview] : cases) {
        // Each non-empty extra brings its own leading comma, so the empty one leaves valid JSON as
        // well.
        auto text = R"([{"number":1,"title":"t","url":"u","headRefName":"h")" + extra + "}]";
        auto summaries = GitHubClient::summaries(text, {}, false);
        ASSERT_EQ(summaries.size(), 1u) << extra;
        EXPECT_EQ(summaries[0].hasAutomerge, hasAutomerge) << extra;
        EXPECT_EQ(summaries[0].awaitsCopilotReview, awaitsCopilotReview) << extra;
        EXPECT_EQ(summaries[0].state, "OPEN");
        EXPECT_FALSE(summaries[0].isDraft);
        EXPECT_EQ(summaries[0].checks, "");
    }
}

} // namespace
} // namespace corvanta
