/*
 * Checks how the client extends an automatic prompt with the logs of failed CI jobs. For a
 * candidate with CI feedback it first asks gh whether the repository is private, then fetches the
 * log of each chosen check in turn, and appends the logs to the candidate's text, with job links
 * only when the repository is known to be public. A log that cannot be had yet ends the whole
 * prompt with an error. Answers must be prepared before the call, and the repository recorded
 * before the client is made.
 */
#include "CorvantaData/Automation/CheckLog.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;

// With "--cache 60s" gh may reuse an answer for up to a minute. The same request without these two
// words is the fresh one, and it needs an answer of its own.
const Words visibility{"api", "repos/{owner}/{repo}", "--cache", "60s"};
const std::string candidateText = "Fix these failed required CI jobs on this head:\n- build: FAILURE";

// The number is the last part of a check's link: ".../runs/7/job/42" leads to
// "actions/jobs/42/logs".
Words jobLog(int job) {
    return {"api", "repos/{owner}/{repo}/actions/jobs/" + std::to_string(job) + "/logs"};
}

// The run identifier and the link swap places here: AutofixCheck takes the run before the link.
AutofixCheck failed(const std::string& name, const std::string& link, const std::string& runID) {
    return AutofixCheck{name, "COMPLETED", "FAILURE", runID, link};
}

// Makes every given check a required one. The names are collected before the checks are moved
// away, since the vector must not be read after that.
PullRequestSummary summaryWith(std::vector<AutofixCheck> checks) {
    PullRequestSummary summary;
    summary.number = 12;
    summary.url = "https://github.com/acme/tool/pull/12";
    std::set<std::string> required;
    for (const auto& check : checks)
        required.insert(check.name);
    summary.autofixChecks = AutofixChecks{required, std::move(checks)};
    return summary;
}

// The events decide which failed checks belong to the candidate: "run:7" chooses each check whose
// run identifier is "run:7".
AutofixCandidate ciCandidate(std::set<std::string> events) {
    AutofixCandidate candidate;
    candidate.counts = {{AutofixAttempt::Kind::checks, 1}};
    candidate.sources = {AutofixAttempt::Kind::checks};
    candidate.events = std::move(events);
    candidate.text = candidateText;
    return candidate;
}

// Both jobs belong to run 7, so the one event "run:7" chooses both, yet each has its own log, 42
// and 43.
const AutofixCheck build = failed("build", "https://github.com/acme/tool/actions/runs/7/job/42", "run:7");
const AutofixCheck test = failed("test", "https://github.com/acme/tool/actions/runs/7/job/43", "run:7");

TEST(GitHubAutofixTests, candidatesWithoutCIFeedbackComeBackAsTheyAre) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    // Without checks among its sources, a candidate gets its text back and gh is not run at all,
    // though the summary holds a failed build.
    AutofixCandidate reviews;
    reviews.sources = {AutofixAttempt::Kind::reviews};
    reviews.text = "Address these review comments";
    EXPECT_EQ(standIn.client().autofixPrompt(reviews, summaryWith({build}), repository),
              "Address these review comments");
    EXPECT_TRUE(standIn.runs().empty());

    // CI feedback whose events match no failure: only the visibility is asked.
    standIn.answer(visibility, R"({"private":false})");
    EXPECT_EQ(standIn.client().autofixPrompt(ciCandidate({"run:99"}), summaryWith({build}), repository),
              candidateText);
    // Takes the check data away altogether, which is a different case from a summary with an empty
    // list of checks.
    PullRequestSummary noChecks = summaryWith({});
    noChecks.autofixChecks.reset();
    EXPECT_EQ(standIn.client().autofixPrompt(ciCandidate({"run:7"}), noChecks, repository), candidateText);
    // Each call asks gh again, since the client keeps no answer of its own. One answer was
    // prepared for the two runs, and the text comes back unchanged both times.
    EXPECT_EQ(standIn.arguments(), (std::vector<Words>{visibility, visibility}));
}

TEST(GitHubAutofixTests, appendsEachFailedJobsLogAndInAPublicRepositoryItsLink) {
    GhStandIn standIn;
    testing::TemporaryDirectory repository;
    // Its origin as the user recorded it: gh asks about it from its mirror.
    auto mirror = standIn.record(repository.string());
    standIn.answer(visibility, R"({"id":1,"private":false,"name":"tool"})");
    // The blank lines around this log are trimmed before it is formatted; the expected paragraph
    // below has none.
    standIn.answer(jobLog(42), "\n\nbuild\tCompile\t2024-01-01T00:00:00Z error: missing ;\n\n");
    standIn.answer(jobLog(43), "test\tRun\t2024-01-01T00:00:00Z FAILED tests/a\n");

    auto prompt = standIn.client().autofixPrompt(ciCandidate({"run:7"}), summaryWith({build, test}),
                                                 repository.string());

    // Uses the same formatter as the client, so the test pins the job line, the title, the limit
    // and the order of the paragraphs, but not the formatting itself.
    auto logParagraph = [](const std::string& name, const std::string& log) {
        return CheckLog::format("[job " + name + "]\n" + log, "Required CI \u00B7 " + name, 65'536);
    };
    EXPECT_EQ(prompt, candidateText + "\n\n" +
                          logParagraph("build", "build\tCompile\t2024-01-01T00:00:00Z error: missing ;") +
                          "\n\n" + build.link + "\n\n" +
                          logParagraph("test", "test\tRun\t2024-01-01T00:00:00Z FAILED tests/a") + "\n\n" +
                          test.link);
    EXPECT_EQ(standIn.arguments(), (std::vector<Words>{visibility, jobLog(42), jobLog(43)}));
    // Run 0 is the visibility request and run 1 the first log, so log requests too run in the
    // mirror, with GH_REPO set.
    EXPECT_EQ(standIn.runs()[1].directory, mirror);
    EXPECT_EQ(standIn.runs()[1].repository, "acme/tool");
}

TEST(GitHubAutofixTests, addsNoLinksUnlessTheRepositoryIsKnownToBePublic) {
    struct Case {
        std::string answer;
        int status;
    };
    // Private, refused, without the "private" field and not JSON: in all four cases the link stays
    // out, because only an explicit false counts as public. The log itself is still added.
    for (const auto& [answer, status] :
         std::vector<Case>{{R"({"private":true})", 0}, {"", 1}, {R"({"name":"tool"})", 0}, {"not json", 0}}) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(visibility, answer, status);
        standIn.answer(jobLog(42), "error: missing ;\n");
        auto prompt =
            standIn.client().autofixPrompt(ciCandidate({"run:7"}), summaryWith({build}), repository);
        EXPECT_EQ(prompt.find(build.link), std::string::npos) << answer;
        EXPECT_NE(prompt.find("error: missing ;"), std::string::npos) << answer;
    }
}

TEST(GitHubAutofixTests, leavesOutChecksWithoutAJobLogOfThisRepository) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer(visibility, R"({"private":false})");
    standIn.answer(jobLog(42), "error: missing ;\n");
    // The first four are passed over for their links: another owner's repository, a run without a
    // job, a job that is not a number, and another host. Only the last names a job of acme/tool.
    auto summary = summaryWith({
        failed("fork", "https://github.com/octocat/tool/actions/runs/8/job/44", "run:8"),
        failed("run only", "https://github.com/acme/tool/actions/runs/7", "run:7"),
        failed("not a number", "https://github.com/acme/tool/actions/runs/7/job/abc", "run:7"),
        failed("external", "https://ci.example.com/job/45", "status:ci/x:2024"),
        build,
    });
    // The events cover all five checks, so any that is missing from the prompt was dropped for its
    // link and not for its event.
    AutofixCandidate candidate = ciCandidate({"run:7", "run:8", "status:ci/x:2024"});

    auto prompt = standIn.client().autofixPrompt(candidate, summary, repository);

    EXPECT_EQ(standIn.arguments(), (std::vector<Words>{visibility, jobLog(42)}));
    // Five chosen checks share the budget, the skipped ones included.
    EXPECT_EQ(prompt,
              candidateText + "\n\n" +
                  CheckLog::format("[job build]\nerror: missing ;", "Required CI \u00B7 build", 52'428) +
                  "\n\n" + build.link);
}

TEST(GitHubAutofixTests, splitsTheLogBudgetBetweenTheChosenChecks) {
    // About 146,000 bytes, more than twice the largest share, so every log has to be cut.
    std::string longLog;
    for (int number = 0; number < 3'000; ++number)
        longLog += "job\tstep\terror number " + std::to_string(number) + " of a long failing run\n";
    struct Case {
        int checks;
        std::size_t share;
    };
    // A check gets at most 65,536 bytes, even when it is alone. With five checks the common budget
    // is what limits them: 52,428 each, 262,140 together.
    for (const auto& [count, share] : std::vector<Case>{{1, 65'536}, {2, 65'536}, {5, 52'428}}) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        // A private repository gets no links, so the sizes measured below are those of the log
        // paragraphs alone.
        standIn.answer(visibility, R"({"private":true})");
        std::vector<AutofixCheck> checks;
        for (int index = 0; index < count; ++index) {
            checks.push_back(failed(
                "check " + std::to_string(index),
                "https://github.com/acme/tool/actions/runs/7/job/" + std::to_string(100 + index), "run:7"));
            standIn.answer(jobLog(100 + index), longLog);
        }

        auto prompt = standIn.client().autofixPrompt(ciCandidate({"run:7"}), summaryWith(checks), repository);

        std::size_t paragraphs = 0;
        // Measures from one heading to the blank line before the next, or to the end of the prompt
        // for the last paragraph.
        for (std::size_t at = prompt.find("## Required CI"); at != std::string::npos;
             at = prompt.find("## Required CI", at + 1)) {
            auto end = prompt.find("\n\n## Required CI", at);
            auto size = (end == std::string::npos ? prompt.size() : end) - at;
            EXPECT_LE(size, share) << count;
            // The lower bound shows that the share is really used and not just respected: with
            // five checks a paragraph has 52,229 to 52,428 bytes.
            EXPECT_GT(size, share - 200) << count;
            ++paragraphs;
        }
        // Without this count the test would pass when no heading was found, as the loop would not
        // run.
        EXPECT_EQ(paragraphs, static_cast<std::size_t>(count));
    }
}

TEST(GitHubAutofixTests, waitsForALogThatCannotBeHadYet) {
    struct Case {
        std::string what;
        std::string output;
        int status;
    };
    // An exit status of 0 is not enough: empty or binary output also counts as a log that is not
    // there yet. The explicit length of 7 keeps the zero byte; without it the string would end at
    // "log" and be plain text.
    const std::vector<Case> cases{
        {"refused", "", 1},
        {"empty", "", 0},
        {"a zip archive", std::string("PK\x03\x04", 4) + "rest", 0},
        {"binary", std::string("log\0log", 7), 0},
    };
    for (const auto& [what, output, status] : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(visibility, R"({"private":false})");
        standIn.answer(jobLog(42), output, status, "HTTP 404: Not Found");
        try {
            standIn.client().autofixPrompt(ciCandidate({"run:7"}), summaryWith({build, test}), repository);
            FAIL() << "expected SessionServiceError: " << what;
        } catch (const SessionServiceError& error) {
            EXPECT_EQ(error.message(), "Waiting for the required job log: build") << what;
        }
        EXPECT_EQ(standIn.runs().size(), 2u) << what; // the first failing log ends it
    }
    // Being offline is reported as a session error like any other log that cannot be had, and not
    // as the OfflineError that fetching an advisory throws.
    GhStandIn offline;
    auto offlineRepository = offline.repository();
    EXPECT_THROW(
        offline.client(false).autofixPrompt(ciCandidate({"run:7"}), summaryWith({build}), offlineRepository),
        SessionServiceError);
}

TEST(GitHubAutofixTests, toldTextFromArchivesAndBinaryOutput) {
    EXPECT_TRUE(GitHubClient::isText("log"));
    // The letters "PK" alone do not make an archive; the two bytes after them in the zip signature
    // are needed as well.
    EXPECT_TRUE(GitHubClient::isText("PK but not a zip"));
    EXPECT_FALSE(GitHubClient::isText(""));
    EXPECT_FALSE(GitHubClient::isText(std::string("PK\x03\x04", 4)));
    EXPECT_FALSE(GitHubClient::isText(std::string("a\0b", 3)));
}

TEST(GitHubAutofixTests, asksForTheVisibilityFromGhsCacheUnlessFresh) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    // The two answers differ on purpose, so each result shows which of the two requests was made.
    standIn.answer(visibility, R"({"private":true})");
    standIn.answer({"api", "repos/{owner}/{repo}"}, R"({"private":false})");
    EXPECT_EQ(standIn.client().repositoryIsPrivate(repository, false), true);
    EXPECT_EQ(standIn.client().repositoryIsPrivate(repository, true), false);
    // Offline the visibility is unknown, which is neither true nor false; callers have to handle
    // the empty value.
    EXPECT_EQ(standIn.client(false).repositoryIsPrivate(repository, true), std::nullopt);
}

} // namespace
} // namespace corvanta
