/*
 * Checks how GitHubClient lists pull requests, looks one up and derives a repository's full name.
 * Listing arguments are built from a scope and a limit; the same builder supplies the keys for the
 * scripted answers, so the first test pins its words literally. Listing and lookup go through gh
 * and throw when it fails or the network is missing. The full name comes from the recorded origin
 * alone and needs no gh run.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::ghFixture;
using testing::GhStandIn;
using Scope = GitHubClient::ListScope;
using Words = std::vector<std::string>;

// gh receives the fields as one comma-joined word, so their order matters to these comparisons as
// much as their names.
const std::string shortFields =
    "number,title,url,headRefName,headRefOid,baseRefName,state,isDraft,author,body,labels";
const std::string longFields = shortFields +
                               ",mergeable,reviewDecision,statusCheckRollup,autoMergeRequest,closedAt,"
                               "reviewRequests,latestReviews";

// The branch and mine scopes ask for the long fields, the open scope only for the short ones. Only
// the branch scope adds "--state all", so pull requests that are closed or merged are listed too.
TEST(GitHubListingTests, eachScopeAsksForItsOwnWords) {
    struct Case {
        Scope scope;
        int limit;
        Words words;
    };
    // The branch named "--state=closed" stays a word of its own behind --head, so gh takes it as
    // that flag's value and not as another flag.
    const std::vector<Case> cases{
        {Scope::branch("feature/x"),
         10,
         {"pr", "list", "--json", longFields, "--limit", "10", "--head", "feature/x", "--state", "all"}},
        {Scope::branch("--state=closed"),
         10,
         {"pr", "list", "--json", longFields, "--limit", "10", "--head", "--state=closed", "--state", "all"}},
        {Scope::mine(),
         GitHubClient::listLimit,
         {"pr", "list", "--json", longFields, "--limit", "10", "--author", "@me"}},
        {Scope::open(), GitHubClient::pickerLimit, {"pr", "list", "--json", shortFields, "--limit", "50"}},
    };
    for (const auto& [scope, limit, words] : cases)
        EXPECT_EQ(GitHubClient::listArguments(scope, limit), words) << scope.text();
    EXPECT_EQ(GitHubClient::viewFields(), longFields + ",headRepository");
}

TEST(GitHubListingTests, listsARepositorysPullRequestsThroughGh) {
    GhStandIn standIn;
    testing::TemporaryDirectory repository;
    // Its origin as the user recorded it: gh asks about it from its mirror.
    auto mirror = standIn.record(repository.string());
    standIn.answer(GitHubClient::listArguments(Scope::mine(), 10), ghFixture("pr-list-mine.json"));
    standIn.answer(GitHubClient::listArguments(Scope::open(), 10), ghFixture("pr-list-open.json"));
    auto client = standIn.client();

    // The callable supplies the names of the required checks. The open listing below goes without
    // one.
    auto mine = client.pullRequests(repository.string(), Scope::mine(), 10, [](const std::string&) {
        return std::set<std::string>{"build", "ci/test"};
    });
    auto open = client.pullRequests(repository.string(), Scope::open(), 10);

    ASSERT_EQ(mine.size(), 3u);
    EXPECT_EQ(mine[0].checks, "SUCCESS");
    EXPECT_EQ(mine[2].checks, "PENDING"); // the mine scope asked for checks
    // Both listings hold three pull requests, so the empty checks below come from the scope's
    // shorter fields and not from a missing entry.
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0].checks, ""); // the open scope did not
    auto runs = standIn.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].directory, mirror);
    EXPECT_EQ(runs[0].repository, "acme/tool");
    EXPECT_EQ(runs[0].arguments, GitHubClient::listArguments(Scope::mine(), 10));
}

TEST(GitHubListingTests, aFailingListingIsACommandError) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    // Ten wildcards match the ten words of a branch listing: pr, list, and four pairs of flag and
    // value.
    standIn.answer({"*", "*", "*", "*", "*", "*", "*", "*", "*", "*"}, "", 1,
                   "could not determine current branch: failed to run git: not on any branch\n");
    try {
        standIn.client().pullRequests(repository, Scope::branch("x"), 10);
        // Without this line a call that returned normally would pass the test.
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        // The error's command is "gh" and the argument words joined by single spaces.
        EXPECT_EQ(error.command, "gh pr list --json " + longFields + " --limit 10 --head x --state all");
        EXPECT_EQ(error.result.status, 1);
    }
    EXPECT_THROW(standIn.client(false).pullRequests(repository, Scope::open(), 10), OfflineError);
    // Still the one run from above: the offline call threw before gh was started.
    EXPECT_EQ(standIn.runs().size(), 1u);
}

// A lookup has three outcomes: a summary, nullopt when gh succeeds but its answer cannot be used,
// and CommandError when gh itself fails.
TEST(GitHubListingTests, looksUpOnePullRequest) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer({"pr", "view", "12", "--json", GitHubClient::viewFields()}, ghFixture("pr-view-12.json"));
    standIn.answer({"pr", "view", "13", "--json", GitHubClient::viewFields()},
                   ghFixture("pr-view-no-url.json"));
    standIn.answer({"pr", "view", "14", "--json", GitHubClient::viewFields()}, "", 1,
                   "GraphQL: Could not resolve to a PullRequest with the number of 14.");
    auto client = standIn.client();

    auto found = client.pullRequestSummary(repository, 12);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->number, 12);
    EXPECT_EQ(found->headRepository, "octocat/tool");
    // Without a required-checks callable every entry is graded and no check picture is made.
    EXPECT_EQ(found->checks, "FAILURE");
    EXPECT_EQ(found->failingCheckLinks,
              (std::vector<std::string>{"https://github.com/acme/tool/actions/runs/100/job/201"}));
    EXPECT_EQ(found->autofixChecks, std::nullopt);

    EXPECT_EQ(client.pullRequestSummary(repository, 13), std::nullopt);
    EXPECT_THROW(client.pullRequestSummary(repository, 14), CommandError);
}

// Only an origin that is both recorded and on github.com gives a name. The three repositories each
// vary one of these: recorded on GitHub, recorded elsewhere, and on GitHub but not recorded.
TEST(GitHubListingTests, readsTheFullNameFromTheRecordedOrigin) {
    testing::GitSandbox sandbox;
    auto onGitHub = sandbox.makeRepository("tool");
    sandbox.git(onGitHub.path, {"remote", "add", "origin", "git@github.com:acme/tool.git"});
    sandbox.record(onGitHub.path);
    auto elsewhere = sandbox.makeRepository("other");
    sandbox.git(elsewhere.path, {"remote", "add", "origin", "https://gitlab.com/acme/other.git"});
    sandbox.record(elsewhere.path);
    // An origin nobody recorded names nothing.
    auto local = sandbox.makeRepository("local");
    sandbox.git(local.path, {"remote", "add", "origin", "https://github.com/acme/local.git"});
    GhStandIn standIn;
    auto client = standIn.client();

    EXPECT_EQ(client.fullName(onGitHub.path), "acme/tool");
    // The repository's own origin, rewritten since, chooses nothing.
    sandbox.git(onGitHub.path, {"remote", "set-url", "origin", "https://github.com/other-org/private.git"});
    EXPECT_EQ(client.fullName(onGitHub.path), "acme/tool");
    EXPECT_EQ(client.fullName(elsewhere.path), std::nullopt);
    EXPECT_EQ(client.fullName(local.path), std::nullopt);
    // A folder that does not exist has no name either, and raises no error.
    EXPECT_EQ(client.fullName(sandbox / "missing"), std::nullopt);
    // All the answers came without asking gh.
    EXPECT_TRUE(standIn.runs().empty());
}

} // namespace
} // namespace corvanta
