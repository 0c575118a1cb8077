/*
 * Drives GitHubClient against a recorded gh: a test gives GhStandIn an answer for an argument
 * pattern, makes the client call, then compares the result or the recorded runs. The answer has to
 * be in place before the call that needs it. Requests that change something (a bot request, a
 * fork) and questions (push permission, login) fail differently: a bot request passes errors on
 * and a fork request swallows a refusal by gh, but both raise OfflineError from client(false),
 * while the questions fall back to a value.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;

const Words permission{"repo", "view", "--json", "viewerPermission", "--jq", ".viewerPermission"};

TEST(GitHubBotsAndForksTests, asksEachBotForAReviewInItsOwnWay) {
    GhStandIn standIn;
    testing::TemporaryDirectory repository;
    // Its origin as the user recorded it: gh asks about it from its mirror.
    auto mirror = standIn.record(repository.string());
    // The endpoint and the field are wildcards, so one answer serves both bots; the exact words
    // are compared from the record afterwards.
    standIn.answer({"api", "--method", "POST", "*", "-f", "*"}, "{}");

    standIn.client().requestBotReview(ReviewBot::copilot, repository.string(), 42);
    standIn.client().requestBotReview(ReviewBot::codeRabbit, repository.string(), 42);

    EXPECT_EQ(standIn.arguments(),
              (std::vector<Words>{
                  {"api", "--method", "POST", "repos/{owner}/{repo}/pulls/42/requested_reviewers", "-f",
                   "reviewers[]=copilot-pull-request-reviewer[bot]"},
                  {"api", "--method", "POST", "repos/{owner}/{repo}/issues/42/comments", "-f",
                   "body=@coderabbitai review"},
              }));
    // Run 1 is the codeRabbit comment. gh fills in {owner} and {repo} itself from the repository
    // it is run for, so the paths above reach acme/tool only if the directory and repository
    // recorded here are right.
    EXPECT_EQ(standIn.runs()[1].directory, mirror);
    EXPECT_EQ(standIn.runs()[1].repository, "acme/tool");
}

TEST(GitHubBotsAndForksTests, aRefusedBotRequestIsAnError) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer({"api", "--method", "POST", "*", "-f", "*"}, "", 1,
                   "HTTP 422: Reviews may only be requested from "
                   "collaborators.");
    try {
        standIn.client().requestBotReview(ReviewBot::copilot, repository, 7);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        // The command in the error is "gh" and its words joined by single spaces, with no quoting,
        // so the brackets of the reviewer name appear as they are.
        EXPECT_EQ(error.command, "gh api --method POST repos/{owner}/{repo}/pulls/7/requested_reviewers -f "
                                 "reviewers[]=copilot-pull-request-reviewer[bot]");
    }
    try {
        standIn.client(false).requestBotReview(ReviewBot::codeRabbit, repository, 7);
        FAIL() << "expected OfflineError";
    } catch (const OfflineError& error) {
        // The operation is shorter than a CommandError's command: it stops after gh and its first
        // two words, leaving out the path and the body.
        EXPECT_EQ(error.operation(), "gh api --method");
    }
}

TEST(GitHubBotsAndForksTests, mayPushUnlessGitHubNamesAPermissionWithoutWriting) {
    struct Case {
        std::string output;
        int status;
        bool canPush;
    };
    // The output decides before the exit status does: "READ\n" with status 1 still denies. A
    // trailing newline is ignored but case is not, so "WRITE\n" allows and "write\n" denies. An
    // empty output or "null" names no permission, and then pushing is assumed possible, whether gh
    // succeeded or not.
    const std::vector<Case> cases{
        {"WRITE\n", 0, true},   {"MAINTAIN\n", 0, true}, {"ADMIN", 0, true}, {"READ\n", 0, false},
        {"TRIAGE\n", 0, false}, {"write\n", 0, false},   {"", 0, true},      {"null\n", 0, true},
        {"", 1, true},          {"READ\n", 1, false},
    };
    for (const auto& [output, status, canPush] : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(permission, output, status);
        EXPECT_EQ(standIn.client().canPush(repository), canPush) << output << " " << status;
    }
    GhStandIn offline;
    auto offlineRepository = offline.repository();
    // Being offline is treated like an empty answer, so the call neither throws nor denies.
    EXPECT_TRUE(offline.client(false).canPush(offlineRepository));
}

TEST(GitHubBotsAndForksTests, readsTheSignedInLogin) {
    const Words words{"api", "user", "--jq", ".login"};
    struct Case {
        std::string output;
        int status;
        std::optional<std::string> login;
    };
    // An empty login on a successful exit becomes nullopt rather than an empty string, and a
    // failing exit gives nullopt instead of a CommandError. The newline that gh prints after the
    // login is stripped.
    for (const auto& [output, status, login] :
         std::vector<Case>{{"octocat\n", 0, "octocat"}, {"", 0, std::nullopt}, {"", 4, std::nullopt}}) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(words, output, status, "gh auth login");
        EXPECT_EQ(standIn.client().viewer(repository), login) << output;
    }
    GhStandIn offline;
    auto offlineRepository = offline.repository();
    EXPECT_EQ(offline.client(false).viewer(offlineRepository), std::nullopt);
    // The nullopt comes without gh being started, so it can't be a misread answer.
    EXPECT_TRUE(offline.runs().empty());
}

TEST(GitHubBotsAndForksTests, aForkThatGhRefusesIsNoError) {
    GhStandIn standIn;
    testing::TemporaryDirectory worktree;
    // Its origin as the user recorded it: gh asks about it from its mirror.
    auto mirror = standIn.record(worktree.string());
    const Words words{"repo", "fork", "--clone=false", "--remote", "--remote-name", "octocat"};
    // An existing remote makes gh exit with 1, which would be a CommandError elsewhere. A second
    // call for the same fork ends this way, so ensureFork has to tolerate it.
    standIn.answer(words, "", 1, "error: remote octocat already exists.\n");

    EXPECT_NO_THROW(standIn.client().ensureFork(worktree.string(), "octocat"));
    EXPECT_EQ(standIn.arguments(), (std::vector<Words>{words}));
    EXPECT_EQ(standIn.runs()[0].directory, mirror);
    EXPECT_EQ(standIn.runs()[0].repository, "acme/tool");
    // Only the refusal by gh is swallowed. Offline, gh was never asked, so the caller still gets
    // the error.
    EXPECT_THROW(standIn.client(false).ensureFork(worktree.string(), "octocat"), OfflineError);
}

} // namespace
} // namespace corvanta
