/*
 * Covers how ReferencedSessions turns a GitHub issue, pull request or security advisory into an
 * agent session. Creating a session fetches the item through gh, makes a branch and worktree, then
 * starts the agent; launching in an existing worktree only fetches the item and passes its prompt
 * on. The rig combines real git repositories with scripted gh answers and a recorder that stands
 * for the pipeline. Tests register the answers they need and call recordOrigin before launching,
 * and a gh question without an answer counts as a failed command.
 */
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/GitHub/GitHubInputError.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaData/Sessions/Conversations/ReferencedSessions.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "CorvantaDataTests/Sessions/PipelineRecorder.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using testing::PipelineRecorder;
using testing::SessionFixture;
using Words = std::vector<std::string>;

const std::string advisoryID = "GHSA-4w2v-q235-vp99";

// Member order matters: the repository and the recorder are built from `fixture`, and `sessions`
// takes parts of the members above it. The rig must stay where it was built, because the callback
// captures `this`.
struct LaunchRig {
    SessionFixture fixture;
    GhStandIn gh;
    Repository repository = fixture.sandbox.makeRepository("app");
    PipelineRecorder recorder{fixture.git, fixture.sandbox / "worktrees"};
    std::vector<Words> forkQuestions;
    ReferencedSessions sessions{fixture.git, gh.client(), recorder.pipeline(),
                                [this](const std::string& path, const std::string& branch) {
                                    // Keeps each path and branch the callback receives, so tests
                                    // can see both what was asked and whether the launch got that
                                    // far.
                                    forkQuestions.push_back({path, branch});
                                }};
    AgentLaunchOptions options{"opus", "high"};

    LaunchRig() { repository.fullName = "owner/app"; }
    // An origin that holds pull requests 12 and 13, recorded by the user and fetched as a session's is.
    void recordOrigin() {
        auto& sandbox = fixture.sandbox;
        auto origin = sandbox.makeBareRemote("app-origin.git");
        sandbox.git(repository.path, {"remote", "add", "origin", origin});
        // GitHub publishes pull request heads as refs/pull/N/head. Both requests here point at
        // main's commit, so the tests tell them apart by branch and folder, not by content.
        sandbox.git(repository.path,
                    {"push", "-q", "origin", "main", "main:refs/pull/12/head", "main:refs/pull/13/head"});
        sandbox.record(repository.path);
        // Comes after the push, so that the pull request refs are there to be fetched.
        fixture.git.fetch(repository.path);
    }
    // The question a pull request's checkout asks gh: its head branch and fork.
    static Words checkoutWords(const std::string& number) {
        return {"pr",
                "view",
                number,
                "--json",
                "headRefName,isCrossRepository,headRepositoryOwner,headRepository",
                "--jq",
                ".headRefName, (if .isCrossRepository then .headRepositoryOwner.login + \"/\" + "
                ".headRepository.name else \"\" end)"};
    }
    std::string mirror() const {
        // Resolves links so that the path compares equal to the directory gh ran in. canonical
        // throws when the path does not exist, so this is of use only once the mirror has been
        // made.
        return std::filesystem::canonical(RepositoryMirror::pathFor(fixture.git.mirrors, repository.path));
    }
    void advisoryAnswer() {
        // The braces are literal: gh itself fills in owner and repo from the repository it runs
        // in.
        gh.answer({"api", "repos/{owner}/{repo}/security-advisories/" + advisoryID},
                  testing::ghFixture("advisory-GHSA-4w2v-q235-vp99.json"));
    }
};

TEST(ReferencedSessionsTests, anIssueStartsInANewWorktreeNamedFromItsTitle) {
    LaunchRig rig;
    // The null body checks that an issue without a description is read as an empty text.
    rig.gh.answer({"issue", "view", "7", "--json", "title,body"},
                  R"({"title":"Crash on start","body":null})");
    rig.recordOrigin();

    auto name = rig.sessions.createSessionFromIssue(7, rig.repository, "", AgentKind::claudeCode, rig.options,
                                                    std::nullopt);

    // The number and title go into the request for a branch name; the recorder answers
    // "issue_branch", which the worktree, the start and the session name then share.
    EXPECT_EQ(rig.recorder.branchPrompts, (Words{"issue-7-Crash on start"}));
    auto path = rig.fixture.sandbox / "worktrees/app/issue_branch";
    ASSERT_EQ(rig.recorder.starts.size(), 1u);
    EXPECT_EQ(rig.recorder.starts[0],
              (PipelineRecorder::Start{GitHubClient::issuePrompt(7, "Crash on start", "", ""),
                                       AgentKind::claudeCode, rig.options, rig.repository, "issue_branch",
                                       path, "2.0.1"}));
    // No body and no context: the header and the closing instruction only.
    EXPECT_EQ(
        rig.recorder.starts[0].prompt,
        "Work on issue #7: Crash on start\n\nCommit your work, with \"Fixes #7\" in the commit message. "
        "Do not push.");
    EXPECT_EQ(name, SessionName::make("app", "issue_branch", AgentKind::claudeCode));
    EXPECT_EQ(rig.fixture.git.currentBranch(path), "issue_branch");
    // Starting comes last, so a failure in an earlier step leaves no agent running.
    EXPECT_EQ(rig.recorder.steps, (Words{"quarantine claude", "branch", "worktree issue_branch", "start"}));
    // gh ran in the mirror, not in the user's checkout.
    EXPECT_EQ(rig.gh.runs()[0].directory, rig.mirror());
}

TEST(ReferencedSessionsTests, aPullRequestIsCheckedOutIntoItsOwnDetachedWorktree) {
    LaunchRig rig;
    rig.gh.answer({"pr", "view", "12", "--json", "title,body,headRefName"},
                  R"({"title":"Cache","body":"Adds it","headRefName":"feature/cache"})");
    // Body and head branch are left out on purpose: a title alone must be enough.
    rig.gh.answer({"pr", "view", "13", "--json", "title,body,headRefName"}, R"({"title":"No branch"})");
    rig.gh.answer(LaunchRig::checkoutWords("12"), "feature/cache\n\n");
    // Two empty lines: neither a branch nor a fork, which leads to the name "pr-13".
    rig.gh.answer(LaunchRig::checkoutWords("13"), "\n\n");
    rig.recordOrigin();

    auto name = rig.sessions.createSessionFromPullRequest(12, rig.repository, "Mind the tests",
                                                          AgentKind::codexCLI, rig.options);
    rig.sessions.createSessionFromPullRequest(13, rig.repository, "", AgentKind::codexCLI, {});

    auto path12 = rig.fixture.sandbox / "worktrees/app/pr-12";
    auto path13 = rig.fixture.sandbox / "worktrees/app/pr-13";
    EXPECT_TRUE(rig.fixture.git.isWorktree(path12));
    auto runs = rig.gh.runs();
    // Two runs for each request, first its details and then the checkout question, so index 1
    // belongs to request 12. The assertion also guards the indexing below.
    ASSERT_EQ(runs.size(), 4u);
    // gh answers which branch, in the host's mirror; the commits come from the recorded origin.
    EXPECT_EQ(runs[1].arguments, LaunchRig::checkoutWords("12"));
    EXPECT_EQ(runs[1].directory, rig.mirror());
    // The folder goes by the number and the branch by the head, so path12 ends in "pr-12" while
    // "feature/cache" is checked out in it.
    EXPECT_EQ(rig.fixture.git.currentBranch(path12), "feature/cache");
    EXPECT_EQ(rig.fixture.git.currentBranch(path13), "pr-13");
    ASSERT_EQ(rig.recorder.starts.size(), 2u);
    EXPECT_EQ(rig.recorder.starts[0],
              (PipelineRecorder::Start{
                  GitHubClient::pullRequestPrompt(12, "Cache", "Adds it", "Mind the tests"),
                  AgentKind::codexCLI, rig.options, rig.repository, "feature/cache", path12, "2.0.1"}));
    EXPECT_EQ(name, SessionName::make("app", "feature/cache", AgentKind::codexCLI));
    // A head branch that came back empty: the branch goes by the number.
    EXPECT_EQ(rig.recorder.starts[1].branch, "pr-13");
    // Asked once per request with the final local branch, including the fallback name.
    EXPECT_EQ(rig.forkQuestions, (std::vector<Words>{{path12, "feature/cache"}, {path13, "pr-13"}}));
}

TEST(ReferencedSessionsTests, theSamePullRequestStartedAgainFailsAtAddingItsWorktree) {
    LaunchRig rig;
    rig.gh.answer({"pr", "view", "12", "--json", "title,body,headRefName"},
                  R"({"title":"Cache","body":"","headRefName":"feature/cache"})");
    rig.gh.answer(LaunchRig::checkoutWords("12"), "feature/cache\n\n");
    rig.recordOrigin();
    rig.sessions.createSessionFromPullRequest(12, rig.repository, "", AgentKind::claudeCode, {});

    // The first launch already holds the pr-12 folder. The second still reads the details, but
    // stops before the checkout question, which is why gh has three runs below and not four.
    EXPECT_THROW(rig.sessions.createSessionFromPullRequest(12, rig.repository, "", AgentKind::claudeCode, {}),
                 CommandError);
    // Neither a second checkout nor a second agent.
    EXPECT_EQ(rig.gh.arguments(),
              (std::vector<Words>{{"pr", "view", "12", "--json", "title,body,headRefName"},
                                  LaunchRig::checkoutWords("12"),
                                  {"pr", "view", "12", "--json", "title,body,headRefName"}}));
    EXPECT_EQ(rig.recorder.starts.size(), 1u);
}

TEST(ReferencedSessionsTests, aFailedCheckoutLeavesItsDetachedWorktreeAndStartsNothing) {
    LaunchRig rig;
    rig.gh.answer({"pr", "view", "12", "--json", "title,body,headRefName"}, R"({"title":"Cache"})");
    // The details succeed and only the checkout question fails, with status 1, so the failure
    // falls after the worktree was added.
    rig.gh.answer(LaunchRig::checkoutWords("12"), "", 1, "Could not resolve to a PullRequest");
    rig.recordOrigin();

    EXPECT_THROW(rig.sessions.createSessionFromPullRequest(12, rig.repository, "", AgentKind::claudeCode, {}),
                 CommandError);
    // The detached worktree is added before gh is asked for the branch, and the failure does not
    // take it away.
    EXPECT_TRUE(rig.fixture.git.isWorktree(rig.fixture.sandbox / "worktrees/app/pr-12"));
    EXPECT_TRUE(rig.recorder.starts.empty());
    EXPECT_TRUE(rig.forkQuestions.empty());
}

TEST(ReferencedSessionsTests, advisoriesTakeTheFirstFreeImprovementsBranch) {
    LaunchRig rig;
    rig.advisoryAnswer();
    rig.recordOrigin();
    // Fetched separately to build the expected prompt from the same answer the launches receive.
    auto advisory = rig.gh.client().securityAdvisory(rig.repository.path, advisoryID);

    std::vector<std::string> branches;
    for (int launch = 0; launch < 3; ++launch) {
        rig.sessions.createSessionFromAdvisory(advisoryID, rig.repository, "", AgentKind::claudeCode, {},
                                               std::nullopt);
        branches.push_back(rig.recorder.starts.back().branch);
    }

    // Each launch leaves its branch behind, so the next finds the name taken and counts on from 2.
    EXPECT_EQ(branches, (Words{"improvements", "improvements-2", "improvements-3"}));
    EXPECT_EQ(rig.recorder.starts.back().prompt, GitHubClient::advisoryPrompt(advisory, ""));
    EXPECT_EQ(rig.recorder.starts.back().path, rig.fixture.sandbox / "worktrees/app/improvements-3");
    // Unlike an issue, an advisory never asks for a branch name.
    EXPECT_TRUE(rig.recorder.branchPrompts.empty());
}

TEST(ReferencedSessionsTests, anAdvisoryOnABaseBranchStartsFromIt) {
    LaunchRig rig;
    rig.advisoryAnswer();
    rig.recordOrigin();
    rig.fixture.sandbox.git(rig.repository.path, {"checkout", "-q", "-b", "release"});
    auto releaseTip = rig.fixture.sandbox.commitFile(rig.repository.path, "r.txt", "r\n", "Release work");
    // Back on main before the launch: were the base ignored and the current HEAD used, the
    // worktree would lack the release commit and the tip comparison would fail.
    rig.fixture.sandbox.git(rig.repository.path, {"checkout", "-q", "main"});

    rig.sessions.createSessionFromAdvisory(advisoryID, rig.repository, "", AgentKind::claudeCode, {},
                                           "release");
    EXPECT_EQ(rig.fixture.sandbox.head(rig.fixture.sandbox / "worktrees/app/improvements"), releaseTip);
}

TEST(ReferencedSessionsTests, aFailedFetchCreatesNothingAndStopsTheVersionProbe) {
    struct Case {
        std::string what;
        // A function per case, since the three methods take different arguments but must fail
        // alike.
        std::function<void(LaunchRig&)> launch;
    };
    for (const auto& c : std::vector<Case>{
             {"issue",
              [](LaunchRig& rig) {
                  rig.sessions.createSessionFromIssue(8, rig.repository, "", AgentKind::claudeCode, {},
                                                      std::nullopt);
              }},
             {"pull request",
              [](LaunchRig& rig) {
                  rig.sessions.createSessionFromPullRequest(8, rig.repository, "", AgentKind::claudeCode, {});
              }},
             {"advisory",
              [](LaunchRig& rig) {
                  rig.sessions.createSessionFromAdvisory("GHSA-jq35-85cj-fj4p", rig.repository, "",
                                                         AgentKind::claudeCode, {}, std::nullopt);
              }},
         }) {
        // A new rig for each case keeps the counters and steps of one launch out of the next.
        LaunchRig rig;
        rig.recordOrigin();
        // Keeps the probe waiting until it is told to stop, so the count below shows that the
        // failing launch ended it.
        rig.recorder.probeAwaitsStop = true;
        EXPECT_THROW(c.launch(rig), CommandError) << c.what; // the stand-in has no answer
        EXPECT_EQ(rig.recorder.probesStopped, 1) << c.what;
        // Only the quarantine precedes the fetch; no branch was asked for and no worktree made.
        EXPECT_EQ(rig.recorder.steps, (Words{"quarantine claude"})) << c.what;
        EXPECT_FALSE(std::filesystem::exists(rig.fixture.sandbox / "worktrees")) << c.what;
    }
}

TEST(ReferencedSessionsTests, anExistingWorktreeKeepsItsBranchAndGetsTheItemsPrompt) {
    LaunchRig rig;
    rig.advisoryAnswer();
    rig.gh.answer({"issue", "view", "7", "--json", "title,body"}, R"({"title":"Crash","body":"Steps"})");
    rig.recordOrigin();
    auto advisory = rig.gh.client().securityAdvisory(rig.repository.path, advisoryID);
    // Just a value, with no such worktree added through git: the recorder takes the launch as
    // given.
    Worktree worktree{"app", rig.repository.path, "feature-x",
                      rig.fixture.sandbox / "worktrees/app/feature-x"};

    rig.sessions.launchAgentFromIssue(7, worktree, "Be brief", AgentKind::codexCLI, rig.options);
    auto name = rig.sessions.launchAgentFromAdvisory(advisoryID, worktree, "", AgentKind::claudeCode, {});

    // The worktree arrives unchanged, branch included, and only the prompt, agent and options come
    // from the call.
    EXPECT_EQ(rig.recorder.launches,
              (std::vector<PipelineRecorder::Launch>{
                  {worktree, GitHubClient::issuePrompt(7, "Crash", "Steps", "Be brief"), AgentKind::codexCLI,
                   rig.options},
                  {worktree, GitHubClient::advisoryPrompt(advisory, ""), AgentKind::claudeCode, {}}}));
    EXPECT_EQ(name, SessionName::make("app", "feature-x", AgentKind::claudeCode));

    // A failed fetch reaches nothing of the launch: the worktree's session is not closed.
    EXPECT_THROW(rig.sessions.launchAgentFromIssue(99, worktree, "", AgentKind::codexCLI, {}), CommandError);
    // A malformed identifier raises an input error rather than the CommandError of an unanswered
    // gh question, so the two kinds of failure stay distinguishable.
    EXPECT_THROW(rig.sessions.launchAgentFromAdvisory("not-an-id", worktree, "", AgentKind::codexCLI, {}),
                 GitHubInputError);
    // Still the two launches from above: neither failure was passed on to the pipeline.
    EXPECT_EQ(rig.recorder.launches.size(), 2u);
}

} // namespace
} // namespace corvanta
