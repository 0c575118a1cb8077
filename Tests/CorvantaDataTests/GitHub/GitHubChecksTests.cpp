/*
 * Tests two functions that work on check rows alone, without running gh. GitHub reports two kinds
 * of row, check runs and commit statuses, which fill different fields, and the two builders make
 * one of each. rollup grades a list of rows against the required names, and autofixCheck turns a
 * single row into one common shape with a key for the run or status behind it.
 */
#include "CorvantaData/GitHub/GitHubClient.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using CheckRow = GitHubClient::CheckRow;
using Rollup = GitHubClient::Rollup;

// A missing conclusion stands for a run still in progress, so the status is derived from it and
// the two can't contradict each other. The status must be set before the conclusion is moved away.
CheckRow run(std::string name, std::optional<std::string> conclusion, std::optional<std::string> link = {}) {
    CheckRow row;
    row.name = std::move(name);
    row.status = conclusion ? "COMPLETED" : "IN_PROGRESS";
    row.conclusion = std::move(conclusion);
    row.detailsUrl = std::move(link);
    return row;
}

CheckRow status(std::string context, std::string state) {
    CheckRow row;
    row.context = std::move(context);
    row.state = std::move(state);
    // Reads the context back from the row because the parameter has already been moved from.
    row.targetUrl = "https://ci.example.com/" + *row.context;
    return row;
}

TEST(GitHubChecksTests, gradesRowsAgainstTheRequiredChecks) {
    struct Case {
        std::string what;
        std::vector<CheckRow> rows;
        std::set<std::string> required;
        Rollup expected;
    };
    // Expected values are the state, the links of graded failures and the number of failures left
    // ungraded. With required names, only rows bearing them are graded: build passing and lint
    // failing against {"build"} gives SUCCESS with 1 ungraded failure. A required name with no row
    // means PENDING, so the same rows against {"build", "ci/x"} give PENDING. With no required
    // names all rows are graded. A cancelled run counts as pending and its link is not listed. A
    // failing commit status adds no link, although it has a target URL.
    const std::vector<Case> cases{
        {"nothing reported, nothing required", {}, {}, {"", {}, 0}},
        {"nothing reported, two required", {}, {"build", "test"}, {"PENDING", {}, 0}},
        {"harmless verdicts in any case",
         {run("a", "SUCCESS"), run("b", "neutral"), run("c", "SKIPPED"), status("ci/x", "success")},
         {},
         {"SUCCESS", {}, 0}},
        {"one error among successes", {run("a", "SUCCESS"), status("ci/x", "error")}, {}, {"FAILURE", {}, 0}},
        {"a cancelled run keeps it pending",
         {run("a", "SUCCESS"), run("b", "CANCELLED", "b-link")},
         {},
         {"PENDING", {}, 0}},
        {"a running check keeps it pending",
         {run("a", "SUCCESS"), run("b", std::nullopt)},
         {},
         {"PENDING", {}, 0}},
        {"failing links of every graded failure",
         {run("a", "FAILURE", "a-link"), run("b", "FAILURE"), status("ci/x", "failure")},
         {},
         {"FAILURE", {"a-link"}, 0}},
        {"an optional failure beside a passing required check",
         {run("build", "SUCCESS", "build-link"), run("lint", "FAILURE", "lint-link")},
         {"build"},
         {"SUCCESS", {}, 1}},
        {"a required check not yet reported",
         {run("build", "SUCCESS"), run("lint", "FAILURE")},
         {"build", "ci/x"},
         {"PENDING", {}, 1}},
        {"a required status context failing",
         {run("build", "SUCCESS"), status("ci/x", "failure")},
         {"build", "ci/x"},
         {"FAILURE", {}, 0}},
        {"a required name reported twice keeps both rows",
         {run("build", "SUCCESS"), run("build", "FAILURE", "second")},
         {"build"},
         {"FAILURE", {"second"}, 0}},
    };
    for (const auto& [what, rows, required, expected] : cases)
        EXPECT_EQ(GitHubClient::rollup(rows, required), expected) << what;
}

TEST(GitHubChecksTests, mapsRowsToAutofixChecks) {
    struct Case {
        std::string what;
        CheckRow row;
        AutofixCheck expected;
    };
    // The key takes the segment after "runs", so this link gives "run:123" and the job number 456
    // plays no part. The lower-case conclusion comes out as "FAILURE".
    CheckRow jobRun = run("build", "failure", "https://github.com/acme/tool/actions/runs/123/job/456");
    CheckRow passingStatus = status("ci/x", "success");
    passingStatus.createdAt = "2024-01-01T00:00:00Z";
    // Copied after createdAt is set, so both statuses share the key
    // "status:ci/x:2024-01-01T00:00:00Z". The creation time in it separates a later report of the
    // same context from this one.
    CheckRow pendingStatus = passingStatus;
    pendingStatus.state = "pending";
    // Nothing follows "runs", so there is no number to take: the key stays empty while the link is
    // still passed on.
    CheckRow runsLast = run("deploy", "SUCCESS", "https://github.com/acme/tool/actions/runs");
    CheckRow empty;
    // Commit statuses have no status field of their own, so a finished one is given "COMPLETED"
    // and a pending one an empty status, with the upper-cased state as the conclusion. An entirely
    // empty row maps to empty strings rather than failing.
    const std::vector<Case> cases{
        {"a check run of a workflow job",
         jobRun,
         {"build", "COMPLETED", "FAILURE", "run:123",
          "https://github.com/acme/tool/actions/runs/123/job/456"}},
        {"a finished commit status",
         passingStatus,
         {"ci/x", "COMPLETED", "SUCCESS", "status:ci/x:2024-01-01T00:00:00Z", "https://ci.example.com/ci/x"}},
        {"a pending commit status",
         pendingStatus,
         {"ci/x", "", "PENDING", "status:ci/x:2024-01-01T00:00:00Z", "https://ci.example.com/ci/x"}},
        {"a link ending in runs names no run",
         runsLast,
         {"deploy", "COMPLETED", "SUCCESS", "", *runsLast.detailsUrl}},
        {"nothing reported", empty, {"", "", "", "", ""}},
    };
    for (const auto& [what, row, expected] : cases)
        EXPECT_EQ(GitHubClient::autofixCheck(row), expected) << what;
}

} // namespace
} // namespace corvanta
