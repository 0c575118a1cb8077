#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;
using Job = GitHubClient::RunJob;

// The first command tried. Its success ends the search, even with empty output.
const Words runLog{"run", "view", "42", "--log-failed"};
// Needed once the first command has failed. One answer supplies both the jobs and the run address
// from which their links are built.
const Words runJobs{"run", "view", "42", "--json", "url,jobs"};
const std::string runAddress = "https://github.com/acme/tool/actions/runs/42";

// The first try for a single job, limited to its failed steps.
Words jobFailedLog(int id) {
    return {"run", "view", "--job", std::to_string(id), "--log-failed"};
}

// The second try for a single job. The braces are passed on as they stand, since gh api itself
// fills in owner and repo from the repository it runs in.
Words jobWholeLog(int id) {
    return {"api", "repos/{owner}/{repo}/actions/jobs/" + std::to_string(id) + "/logs"};
}

// Keeps the order of the jobs, so comparing ids also checks that failedJobs follows the order of
// the listing.
std::vector<std::int64_t> ids(const std::vector<Job>& jobs) {
    std::vector<std::int64_t> found;
    for (const auto& job : jobs)
        found.push_back(job.databaseId);
    return found;
}

// A job counts as failed if its own conclusion or that of one of its steps is a failing one,
// whatever the letter case. Job 1 succeeded but has a cancelled step, job 4 says Timed_Out, and
// job 6 was skipped but has two failed steps and is still listed once. Null or missing
// conclusions, as in jobs 3 and 5, do not count.
TEST(GitHubRunLogsTests, tellsFailedJobsByTheirOwnOrAStepsConclusion) {
    const std::string answer = R"({"url":"https://github.com/acme/tool/actions/runs/42","jobs":[
        {"databaseId":1,"name":"lint","conclusion":"success","steps":[{"conclusion":"success"},{"conclusion":"cancelled"}]},
        {"databaseId":2,"name":"build","conclusion":"failure"},
        {"databaseId":3,"conclusion":"success","steps":[{"conclusion":null},{}]},
        {"databaseId":4,"conclusion":"Timed_Out","steps":null},
        {"databaseId":5},
        {"databaseId":6,"conclusion":"skipped","steps":[{"conclusion":"failure"},{"conclusion":"failure"}]}
    ]})";
    EXPECT_EQ(ids(GitHubClient::failedJobs(answer)), (std::vector<std::int64_t>{1, 2, 4, 6}));
    EXPECT_EQ(GitHubClient::runURL(answer), runAddress);
    EXPECT_EQ(GitHubClient::runURL(R"({"jobs":[]})"), std::nullopt);
    // A missing job list, or a job whose databaseId is missing or in quotes, makes the whole
    // listing unreadable. That is why even the url "x", though present, is not returned.
    for (std::string unreadable :
         {"", "[]", R"({"url":"x"})", R"({"jobs":[{"name":"build","conclusion":"failure"}]})",
          R"({"jobs":[{"databaseId":"7","conclusion":"failure"}]})"}) {
        EXPECT_TRUE(GitHubClient::failedJobs(unreadable).empty()) << unreadable;
        EXPECT_EQ(GitHubClient::runURL(unreadable), std::nullopt) << unreadable;
    }
}

TEST(GitHubRunLogsTests, linksJobsUnderTheRunElseByTheirOwnAddress) {
    // Job 8 has no address of its own, so it can be linked only by way of the run's address.
    const std::vector<Job> jobs{Job{7, "a", {}, "https://github.com/acme/tool/actions/runs/42/job/7", {}},
                                Job{8, "b", {}, std::nullopt, {}}};
    struct Case {
        std::optional<std::string> run;
        std::vector<std::string> links;
    };
    // An empty run address is treated like a missing one; otherwise a link would come out as a
    // bare /job/7.
    const std::vector<Case> cases{
        {runAddress, {runAddress + "/job/7", runAddress + "/job/8"}},
        {"", {"https://github.com/acme/tool/actions/runs/42/job/7"}},
        {std::nullopt, {"https://github.com/acme/tool/actions/runs/42/job/7"}},
    };
    for (const auto& [run, links] : cases)
        EXPECT_EQ(GitHubClient::jobLinks(jobs, run), links) << run.value_or("(none)");
}

TEST(GitHubRunLogsTests, explainsWhyNoLogCanBeHadYet) {
    struct Case {
        std::int64_t failed;
        std::vector<std::string> links;
        std::string text;
    };
    // The failed count picks the wording: zero ignores the links, one is put in the singular, and
    // more are given as a number. Links, if present, follow a semicolon and are joined by commas.
    const std::vector<Case> cases{
        {0, {"https://x/job/1"}, "no job in this run has failed yet, so there is nothing to copy."},
        {1,
         {},
         "GitHub gives up a job's log only once the job has finished, and it has not finished its failed job "
         "yet."},
        {2,
         {"A", "B"},
         "GitHub gives up a job's log only once the job has finished, and it has not finished any of its 2 "
         "failed "
         "jobs yet; read them on the web: A, B."},
    };
    for (const auto& [failed, links, text] : cases) {
        GitHubClient::RunLogsUnavailable error(failed, links);
        EXPECT_EQ(error.errorDescription(), text);
        EXPECT_STREQ(error.what(), text.c_str());
    }
}

TEST(GitHubRunLogsTests, aRunsFailedLogComesAsGhPrintsIt) {
    // Outer blanks and line breaks are kept, and an empty log is a valid result here. The logs of
    // single jobs differ: they are trimmed of line breaks, and an empty one leads to the next try.
    for (std::string log : {"\n  build failed  \n\n", ""}) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(runLog, log);
        EXPECT_EQ(standIn.client().failedRunLog(repository, 42), log);
        EXPECT_EQ(standIn.arguments(), std::vector<Words>{runLog}); // no job listing
    }
}

TEST(GitHubRunLogsTests, fallsBackToTheLogsOfEachFailedJob) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer(runLog, "", 1, "failed to get run log: log not found\n");
    standIn.answer(runJobs, R"({"url":")" + runAddress + R"(","jobs":[
        {"databaseId":1,"name":"lint","conclusion":"failure"},
        {"databaseId":2,"conclusion":"failure"},
        {"databaseId":3,"name":"test","conclusion":"success"},
        {"databaseId":4,"name":"build","conclusion":"cancelled"},
        {"databaseId":5,"name":"docs","conclusion":"failure"}]})");
    // lint: its failed steps, trimmed of line breaks only; 2: the whole log, headed by its id;
    // build: nothing printed, whole log an archive; docs: no log anywhere.
    standIn.answer(jobFailedLog(1), "\r\n  lint: 3 problems  \n\n");
    // Success with empty output is no log for a job, so the whole log is asked for, just as after
    // the failures of jobs 4 and 5.
    standIn.answer(jobFailedLog(2), "");
    standIn.answer(jobWholeLog(2), "\n2024-05-01 step 1\nerror: boom\n");
    standIn.answer(jobFailedLog(4), "", 1);
    // The length 10 covers the four bytes of the zip signature and the six letters after them.
    standIn.answer(jobWholeLog(4), std::string("PK\x03\x04zipped", 10));
    standIn.answer(jobFailedLog(5), "", 1);
    standIn.answer(jobWholeLog(5), "", 1, "HTTP 410\n");

    // The two usable logs are joined by one line break. The failed steps' text of job 1 gets no
    // heading, the whole log of job 2 does, and jobs 4 and 5 leave no trace.
    EXPECT_EQ(standIn.client().failedRunLog(repository, 42),
              "  lint: 3 problems  \n[job 2]\n2024-05-01 step 1\nerror: boom");
    // The jobs are handled one after another in listing order. Job 3 succeeded, so no command is
    // spent on it.
    EXPECT_EQ(standIn.arguments(),
              (std::vector<Words>{runLog, runJobs, jobFailedLog(1), jobFailedLog(2), jobWholeLog(2),
                                  jobFailedLog(4), jobWholeLog(4), jobFailedLog(5), jobWholeLog(5)}));
}

TEST(GitHubRunLogsTests, aJobsWholeLogIsTakenOnlyAsText) {
    const Job job{9, "build", "failure", std::nullopt, std::nullopt};
    struct Case {
        std::string output;
        std::optional<std::string> log;
    };
    // A zip signature or a zero byte marks output as no text. The explicit length 3 keeps the zero
    // byte inside the string, which would otherwise end after the "a".
    const std::vector<Case> cases{
        {"\nline 1\n\n", "[job build]\nline 1"},
        {std::string("PK\x03\x04", 4) + "rest", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, log] : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(jobWholeLog(9), output);
        // A complete log skips the failed steps' form.
        EXPECT_EQ(standIn.client().jobLog(job, repository, true), log) << output;
        EXPECT_EQ(standIn.arguments(), std::vector<Words>{jobWholeLog(9)});
    }
    // Offline, jobLog gives nullopt, whereas failedRunLog throws OfflineError for the same kind of
    // client.
    EXPECT_EQ(GhStandIn().client(false).jobLog(job, "/", false), std::nullopt);
}

TEST(GitHubRunLogsTests, aLogBeyondTheCapCountsAsNone) {
    const Job job{9, "build", "failure", std::nullopt, std::nullopt};
    GhStandIn standIn;
    auto repository = standIn.repository();
    // One byte above the limit. The command itself succeeds, but its output is dropped rather than
    // cut short, and the whole log is tried next.
    standIn.answer(jobFailedLog(9),
                   std::string(static_cast<std::size_t>(GitHubClient::runLogLimit) + 1, 'x'));
    standIn.answer(jobWholeLog(9), "the whole log\n");
    EXPECT_EQ(standIn.client().jobLog(job, repository, false), "[job build]\nthe whole log");
}

TEST(GitHubRunLogsTests, saysWhenNoFailedJobHasALogYet) {
    struct Case {
        std::string name;
        std::string jobs;
        std::int64_t failed;
        std::vector<std::string> links;
        std::string message;
    };
    const std::string lead =
        "GitHub gives up a job's log only once the job has finished, and it has not finished ";
    const std::string nothing = "no job in this run has failed yet, so there is nothing to copy.";
    // The count and the links are independent: without a run address, two failed jobs yield one
    // link, because job 2 has no address of its own. A listing that cannot be read ends like one
    // without failed jobs, with a count of zero.
    const std::vector<Case> cases{
        {"three failed jobs under the run",
         R"({"url":")" + runAddress +
             R"(","jobs":[{"databaseId":1,"conclusion":"failure"},{"databaseId":2,"conclusion":"failure"},{"databaseId":3,"conclusion":"failure"}]})",
         3,
         {runAddress + "/job/1", runAddress + "/job/2", runAddress + "/job/3"},
         lead + "any of its 3 failed jobs yet; read them on the web: " + runAddress + "/job/1, " +
             runAddress + "/job/2, " + runAddress + "/job/3."},
        {"no run address",
         R"({"url":"","jobs":[{"databaseId":1,"conclusion":"failure","url":"https://x/job/1"},{"databaseId":2,"conclusion":"failure"}]})",
         2,
         {"https://x/job/1"},
         lead + "any of its 2 failed jobs yet; read them on the web: https://x/job/1."},
        {"one failed job without a link",
         R"({"jobs":[{"databaseId":1,"conclusion":"failure"}]})",
         1,
         {},
         lead + "its failed job yet."},
        {"nothing failed", R"({"jobs":[{"databaseId":1,"conclusion":"success"}]})", 0, {}, nothing},
        {"unreadable", "<html>", 0, {}, nothing},
    };
    for (const auto& test : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(runLog, "", 1);
        standIn.answer(runJobs, test.jobs);
        // Both ways to a job's log fail here, so what the listing says about the failed jobs ends
        // up in the exception.
        standIn.answer({"run", "view", "--job", "*", "--log-failed"}, "", 1);
        standIn.answer({"api", "*"}, "", 1);
        try {
            standIn.client().failedRunLog(repository, 42);
            // Notes the failure and goes on to the next case, where FAIL would leave the test.
            ADD_FAILURE() << "expected RunLogsUnavailable: " << test.name;
        } catch (const GitHubClient::RunLogsUnavailable& error) {
            EXPECT_EQ(error.failedJobs, test.failed) << test.name;
            EXPECT_EQ(error.links, test.links) << test.name;
            EXPECT_EQ(error.errorDescription(), test.message) << test.name;
        }
    }
}

TEST(GitHubRunLogsTests, onlyTheJobListingsFailureIsReported) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    // This first error is dropped, because it merely starts the fallback. When the listing fails
    // too, there is nothing left to try, and the listing's error comes out.
    standIn.answer(runLog, "", 1, "log not found\n");
    standIn.answer(runJobs, "", 1, "could not find any workflow run with ID 42\n");
    try {
        standIn.client().failedRunLog(repository, 42);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "gh run view 42 --json url,jobs");
    }
    try {
        // Being offline must not pass for a missing log, so it surfaces as OfflineError and not as
        // RunLogsUnavailable.
        GhStandIn().client(false).failedRunLog("/", 42);
        FAIL() << "expected OfflineError";
    } catch (const OfflineError& error) {
        EXPECT_EQ(error.operation(), "gh run view");
    }
}

} // namespace
} // namespace corvanta
