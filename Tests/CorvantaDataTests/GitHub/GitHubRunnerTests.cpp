/*
 * Checks GitHubClient::gh, which runs one gh command line: the environment and directory it hands
 * over, its time limit, its refusals, its errors and its lines in the performance log. Most tests
 * script a GhStandIn, whose list of runs can also show that nothing was started; one puts its own
 * ProcessRunner into the client to see the environment. Allowing failures changes the outcome of a
 * run that ends with a non-zero status, which is then returned instead of thrown. Being offline,
 * an unrecorded repository and a passed time limit throw either way.
 */
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "TestSupport/ScratchGit.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::GhStandIn;

// gh's own git gets the git client's fixed settings; for a repository the host recorded nothing for,
// gh is not run at all, so that no configuration of the agent's (a filter here) is ever read.
TEST(GitHubRunnerTests, ghsGitGetsTheFixedSettingsAndNeverRunsForAnUnrecordedRepository) {
    // Answers gh with an empty success and notes how it was called, while other commands go to a
    // real runner, so git works as usual and gh itself is not started. The using line keeps the
    // base class's other run overloads visible, which the override would otherwise hide.
    struct CapturingRunner : ProcessRunner {
        using ProcessRunner::run;
        ProcessResult run(const std::vector<std::string>& command,
                          const std::optional<std::string>& directory, const Environment& environment,
                          std::optional<std::int64_t> limit, std::stop_token stop) override {
            if (command.at(0) != "gh")
                return real.run(command, directory, environment, limit, stop);
            environments.push_back(environment);
            // A missing directory is noted as an empty string, so it cannot be confused with the
            // "/" expected below.
            directories.push_back(directory.value_or(""));
            return ProcessResult{0, "", "", false};
        }
        FoundationProcessRunner real;
        std::vector<Environment> environments;
        std::vector<std::string> directories;
    };
    testing::TemporaryDirectory repository;
    testing::git(repository.string(), {"init", "-q"});
    testing::git(repository.string(), {"config", "filter.x.smudge", "touch mark"});
    // Shared with the client, so the test can read the notes after the calls.
    auto runner = std::make_shared<CapturingRunner>();
    GitHubClient client(runner, [] { return true; });

    // Failures are allowed in this call, yet it throws: the refusal comes before gh is started and
    // is not a failed run.
    EXPECT_THROW(client.gh({"pr", "checkout", "7"}, repository.string(), true), RepositoryMirror::Unrecorded);
    EXPECT_TRUE(runner->directories.empty());
    client.gh({"api", "user"}, std::nullopt, false);
    ASSERT_EQ(runner->environments.size(), 1u);
    EXPECT_EQ(runner->environments[0], GitClient::configurationEnvironment());
    EXPECT_TRUE(runner->environments[0].contains("GIT_CONFIG_COUNT"));
    // Without a repository gh is started in "/", so the directory the caller happens to be in has
    // no influence.
    EXPECT_EQ(runner->directories, (std::vector<std::string>{"/"}));
}

// A gh that never answers (a stalled connection) is stopped at its time limit, failures allowed or not,
// with the whole command named.
TEST(GitHubRunnerTests, aRunPastItsTimeLimitIsStoppedWithAClearError) {
    using namespace std::chrono_literals;
    struct Case {
        std::vector<std::string> words;
        GitHubClient::TimeLimits limits;
        std::string message;
    };
    // The limit is short to keep the test quick, and the message has to state it in milliseconds.
    const std::vector<Case> cases{
        {{"api", "user"}, {300ms}, "gh api user did not finish within 300 milliseconds and was stopped."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.message);
        GhStandIn standIn;
        testing::TemporaryDirectory folder;
        auto announce = folder / "started";
        standIn.hold(each.words, announce);
        auto client = standIn.client();
        client.timeLimits = each.limits;
        try {
            client.gh(each.words, std::nullopt, true);
            ADD_FAILURE() << "the run returned";
        } catch (const TimeLimitError& error) {
            EXPECT_EQ(std::string(error.what()), each.message);
        }
        // Stopped, not given up on its own.
        EXPECT_FALSE(std::filesystem::exists(announce + ".finished"));
    }
}

// A named pipe at a rule file of an unrecorded repository blocks nothing: gh is not run for it.
TEST(GitHubRunnerTests, aRuleFileThatIsNoRegularFileNeverReachesGh) {
    GhStandIn standIn;
    testing::TemporaryDirectory repository;
    testing::git(repository.string(), {"init", "-q"});
    auto pipe = repository / ".gitattributes";
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a process
    // that read this file would hang.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // An answer is ready, so the empty list of runs below shows that gh was not started, not that
    // an answer was lacking.
    standIn.answer({"pr", "checkout", "7"}, "");
    EXPECT_THROW(standIn.client().gh({"pr", "checkout", "7"}, repository.string(), true),
                 RepositoryMirror::Unrecorded);
    EXPECT_TRUE(standIn.runs().empty());
}

TEST(GitHubRunnerTests, offlineRefusesWithTheLabelAndStartsNothing) {
    GhStandIn standIn;
    auto client = standIn.client(false);
    try {
        client.gh({"pr", "view", "12", "--json", "title"}, "/tmp", false);
        FAIL() << "expected OfflineError";
    } catch (const OfflineError& error) {
        // The label stops after the second word, so the number and the options do not appear in
        // the error.
        EXPECT_EQ(error.operation(), "gh pr view");
        EXPECT_STREQ(error.what(),
                     "gh pr view needs the network, and there is no route to the network right now.");
    }
    // A refusal is a refusal whether or not failures are allowed.
    EXPECT_THROW(client.gh({"api", "user"}, std::nullopt, true), OfflineError);
    EXPECT_TRUE(standIn.runs().empty());
}

TEST(GitHubRunnerTests, runsEveryWordAsOneArgument) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    // A shell would split, expand or drop parts of these words. They arrive unchanged, the empty
    // last one included, only if they are passed as a list of arguments.
    std::vector<std::string> words{"pr",      "create", "--title", "Fix \"quotes\" and $HOME; rm -rf /",
                                   "--label", ""};
    standIn.answer(words, "https://github.com/acme/tool/pull/7\n");

    auto result = standIn.client().gh(words, repository, false);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput, "https://github.com/acme/tool/pull/7\n");
    auto runs = standIn.runs();
    ASSERT_EQ(runs.size(), 1u);
    // gh runs in the directory that record gives for the repository, whereas the performance log,
    // checked in the last test, names the path the caller passed.
    EXPECT_EQ(runs[0].directory, standIn.record(repository));
    EXPECT_EQ(runs[0].arguments, words);
}

TEST(GitHubRunnerTests, aFailedRunIsACommandErrorNamingTheWholeCommandUnlessFailureIsAllowed) {
    GhStandIn standIn;
    std::vector<std::string> words{"pr", "view", "12", "--json", "number,title"};
    standIn.answer(words, "", 1, "no pull requests found for branch \"x\"\n");
    auto client = standIn.client();

    // This result is also the yardstick for the error below, which must carry the same one.
    auto allowed = client.gh(words, std::nullopt, true);
    EXPECT_EQ(allowed.status, 1);
    EXPECT_EQ(allowed.standardError, "no pull requests found for branch \"x\"\n");

    try {
        client.gh(words, std::nullopt, false);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "gh pr view 12 --json number,title");
        EXPECT_EQ(error.result, allowed);
        // The message consists of the command, the status in parentheses and standard error, whose
        // final line break is kept.
        EXPECT_STREQ(error.what(),
                     "`gh pr view 12 --json number,title` failed (1): no pull requests found for "
                     "branch \"x\"\n");
    }
}

TEST(GitHubRunnerTests, aFailureWithoutStandardErrorShowsStandardOutput) {
    GhStandIn standIn;
    // With standard error empty, the message would end after the status 4 if it did not fall back
    // to standard output.
    standIn.answer({"api", "user"}, "{\"message\":\"Bad credentials\"}", 4);
    try {
        standIn.client().gh({"api", "user"}, std::nullopt, false);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_STREQ(error.what(), "`gh api user` failed (4): {\"message\":\"Bad credentials\"}");
    }
}

TEST(GitHubRunnerTests, theLabelHoldsAtMostTheFirstTwoWords) {
    struct Case {
        std::vector<std::string> words;
        std::string label;
    };
    // An empty list leaves the blank after gh in place. The last case keeps a title out of the
    // label, which matters because labels go into errors and the log. The temporary vector lives
    // until the loop ends, so the references into it stay valid.
    for (const auto& [words, label] : std::vector<Case>{
             {{}, "gh "},
             {{"api"}, "gh api"},
             {{"api", "user"}, "gh api user"},
             {{"pr", "create", "--title", "secret title"}, "gh pr create"},
         })
        EXPECT_EQ(GitHubClient::label(words), label);
}

TEST(GitHubRunnerTests, timesRunsAsNetworkLinesWithoutTheirLaterWords) {
    GhStandIn standIn;
    testing::TemporaryDirectory folder;
    standIn.answer({"pr", "create", "--title", "a secret title"}, "", 1, "refused");
    auto logFolder = folder / "logs";
    // Both variables have to be set before the cached answer is dropped, or the runs below could
    // go by the old setting.
    setenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY", logFolder.c_str(), 1);
    setenv("CORVANTA_PERFORMANCE_LOG", "1", 1);
    PerformanceLog::setEnabled(false); // drops the cached answer
    auto repository = standIn.repository();
    EXPECT_THROW(standIn.client().gh({"pr", "create", "--title", "a secret title"}, repository, false),
                 CommandError);
    EXPECT_THROW(standIn.client(false).gh({"api", "user"}, folder.string(), false), OfflineError);
    // The log has to be written out before the settings are taken back and the file is read.
    PerformanceLog::waitUntilWritten();
    // The environment belongs to the whole process, so it is put back for later tests. The
    // variables go first, then the cached answer, so that it is not formed again from the old
    // values.
    unsetenv("CORVANTA_PERFORMANCE_LOG");
    unsetenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY");
    PerformanceLog::setEnabled(false);

    auto log = testing::readFile(logFolder + "/performance.log");
    EXPECT_NE(log.find("\tnetwork\t"), std::string::npos) << log;
    // The fields are separated by tabs. The line break right after the label shows that no later
    // word follows it.
    EXPECT_NE(log.find("\t" + repository + "\tgh pr create\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("gh api"), std::string::npos) << log; // a refused run is not timed
}

} // namespace
} // namespace corvanta
