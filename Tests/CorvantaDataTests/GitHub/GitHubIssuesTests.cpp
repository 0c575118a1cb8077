/*
 * Runs GitHubClient's issue and pull request calls against a scripted gh, and checks the wording
 * of the prompts it builds. Each gh test puts answers into a GhStandIn, keyed by the argument
 * words gh is expected to get, takes a client from it and then looks at the results or at the
 * recorded runs. An answer has to be in place before the call that needs it. The checkout test
 * adds real git repositories in a sandbox, because there gh only names the branch and git brings
 * the commits.
 */
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;

// The limit is written out as 50, so this answer serves both the call that passes
// GitHubClient::pickerLimit and the calls that pass 50. A different pickerLimit would no longer
// match these words.
const Words openIssueWords{"issue", "list", "--state", "open", "--json", "number,title", "--limit", "50"};

TEST(GitHubIssuesTests, listsOpenIssues) {
    GhStandIn standIn;
    testing::TemporaryDirectory repository;
    // Its origin as the user recorded it: gh asks about it from its mirror.
    auto mirror = standIn.record(repository.string());
    standIn.answer(openIssueWords,
                   R"([{"number":7,"title":"Crash on start"},{"number":9,"title":"Slow list"}])"
                   "\n");

    EXPECT_EQ(standIn.client().openIssues(repository.string(), GitHubClient::pickerLimit),
              (std::vector<IssueSummary>{{7, "Crash on start"}, {9, "Slow list"}}));
    // The whole list of runs is compared, so an additional gh call would fail here as well as a
    // changed word.
    EXPECT_EQ(standIn.arguments(), (std::vector<Words>{openIssueWords}));
    EXPECT_EQ(standIn.runs()[0].directory, mirror);
    EXPECT_EQ(standIn.runs()[0].repository, "acme/tool");
}

// A list that fails is empty and throws nothing, unlike issue() and pullRequestDetail() below,
// which report the same kinds of failure by throwing.
TEST(GitHubIssuesTests, anOpenIssueListThatCannotBeHadIsEmpty) {
    struct Case {
        std::string output;
        int status;
    };
    // The last two cases are valid JSON with an unusable entry: one has no title, the other gives
    // its number as the string "7". Neither may come back as a half-filled issue.
    for (const auto& [output, status] : std::vector<Case>{{"[]", 0},
                                                          {"", 1},
                                                          {"not json", 0},
                                                          {R"([{"number":7}])", 0},
                                                          {R"([{"number":"7","title":"x"}])", 0}}) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(openIssueWords, output, status);
        EXPECT_TRUE(standIn.client().openIssues(repository, 50).empty()) << output;
    }
    // client(false) is a client without network. No answer is scripted for it, and the list is
    // still just empty.
    GhStandIn offline;
    auto offlineRepository = offline.repository();
    EXPECT_TRUE(offline.client(false).openIssues(offlineRepository, 50).empty());
}

// The title is required and the other fields are not: a null or absent body and an absent
// headRefName are read as "". The type of the exception tells what went wrong: JsonError for an
// answer that lacks its title, CommandError for a failed run, OfflineError without network.
TEST(GitHubIssuesTests, readsAnIssueAndAPullRequestsDetail) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer({"issue", "view", "7", "--json", "title,body"},
                   R"({"body":null,"title":"Crash on start"})");
    standIn.answer({"issue", "view", "8", "--json", "title,body"}, R"({"body":"Steps:\n1. open"})");
    standIn.answer({"pr", "view", "12", "--json", "title,body,headRefName"},
                   R"({"body":"Adds it","headRefName":"feature/cache","title":"Cache"})");
    standIn.answer({"pr", "view", "13", "--json", "title,body,headRefName"}, R"({"title":"No branch"})");
    standIn.answer({"pr", "view", "14", "--json", "title,body,headRefName"}, "", 1, "no pull request #14");
    auto client = standIn.client();

    EXPECT_EQ(client.issue(repository, 7), (GitHubClient::IssueDetail{"Crash on start", ""}));
    EXPECT_THROW(client.issue(repository, 8), JsonError); // no title
    EXPECT_EQ(client.pullRequestDetail(repository, 12),
              (PullRequestDetail{"Cache", "Adds it", "feature/cache"}));
    EXPECT_EQ(client.pullRequestDetail(repository, 13), (PullRequestDetail{"No branch", "", ""}));
    EXPECT_THROW(client.pullRequestDetail(repository, 14), CommandError);
    EXPECT_THROW(standIn.client(false).issue(repository, 7), OfflineError);
}

// A pull request's checkout: gh only answers which branch it is, in the host's mirror; the commits
// come from the recorded origin, where GitHub keeps every pull request's head.
TEST(GitHubIssuesTests, checksAPullRequestOutInTheWorktreeThroughTheMirror) {
    GhStandIn standIn;
    testing::GitSandbox sandbox;
    auto remote = sandbox.makeBareRemote("remote.git");
    auto seed = sandbox.makeRepository("seed").path;
    sandbox.git(seed, {"push", "-q", remote, "main"});
    auto head = sandbox.commitFile(seed, "cache.txt", "cache\n", "Cache");
    // Only the pull request refs get the new commit. The remote's main was pushed before it and
    // stays one commit behind, so a worktree that merely stood on main would fail the head check
    // below.
    sandbox.git(seed, {"push", "-q", remote, "HEAD:refs/pull/12/head", "HEAD:refs/pull/14/head"});
    auto work = sandbox.cloneRepository(remote, "work");
    auto client = standIn.client();
    GitClient git(standIn.runner(), [] { return true; });
    // The origin has to be recorded before it is rewritten below. Recorded afterwards, it would
    // name the empty remote, which has no refs/pull/12/head to fetch.
    sandbox.record(work.path); // as the user recorded it
    git.fetch(work.path);
    // The agent points origin elsewhere once the repository was recorded.
    auto elsewhere = sandbox.makeBareRemote("elsewhere.git");
    sandbox.git(work.path, {"config", "remote.origin.url", elsewhere});
    // The pull request's worktree, which the host makes (and so records).
    auto worktree = sandbox / "pr-12";
    // The worktree starts detached, so the branch found in it later can only come from
    // checkoutPullRequest.
    git.addDetachedWorktree(work, worktree);

    // The filter prints two lines: the head branch, then "owner/name" for a pull request from a
    // fork or an empty line for one from the same repository.
    const Words view{"pr",
                     "view",
                     "12",
                     "--json",
                     "headRefName,isCrossRepository,headRepositoryOwner,headRepository",
                     "--jq",
                     ".headRefName, (if .isCrossRepository then .headRepositoryOwner.login + \"/\" + "
                     ".headRepository.name else \"\" end)"};
    // The empty second line means the same repository, which is why the branch's remote is
    // expected to be origin.
    standIn.answer(view, "feature/cache\n\n");
    client.checkoutPullRequest(worktree, 12);
    EXPECT_EQ(GitClient::headFileBranch(worktree), "feature/cache");
    // The remote has no branch called feature/cache. Reaching this commit shows that it was
    // fetched through the pull request's ref.
    EXPECT_EQ(sandbox.head(worktree), head);
    EXPECT_EQ(sandbox.git(worktree, {"config", "branch.feature/cache.remote"}), "origin\n");
    ASSERT_EQ(standIn.runs().size(), 1u);
    // canonical() resolves symbolic links, so a linked temporary folder does not make equal
    // directories look different.
    EXPECT_EQ(standIn.runs()[0].directory,
              std::filesystem::canonical(RepositoryMirror::pathFor(git.mirrors, work.path)).string());

    // A fork's pull request: the fork is recorded by the address GitHub names, in origin's form.
    auto forkView = view;
    // Word 2 is the pull request's number; the remaining words stay the same.
    forkView[2] = "14";
    standIn.answer(forkView, "contribution\nsomeone/repo\n");
    auto second = sandbox / "pr-14";
    git.addDetachedWorktree(work, second);
    client.checkoutPullRequest(second, 14);
    EXPECT_EQ(GitClient::headFileBranch(second), "contribution");
    // The remote takes the name of the fork's owner: "someone/repo" becomes remote "someone" with
    // the address ending in someone/repo.git.
    EXPECT_EQ(git.branchRemote(second, "contribution"), "someone");
    EXPECT_EQ(git.remoteURL("someone", second, true), "https://github.com/someone/repo.git");

    auto thirteen = view;
    thirteen[2] = "13";
    // When gh cannot name the branch, the checkout ends with gh's own failure.
    standIn.answer(thirteen, "", 1, "could not find pull request 13");
    EXPECT_THROW(client.checkoutPullRequest(worktree, 13), CommandError);
}

// A prompt is a heading, the body, the user's context and a closing instruction, parted by blank
// lines; an empty body or context is left out together with its heading. Text is inserted
// untrimmed: "It crashes.\n" is followed by three line breaks instead of two, and a body of two
// spaces still counts as a body.
TEST(GitHubIssuesTests, writesTheAgentsFirstPrompt) {
    struct Case {
        std::string prompt;
        std::string expected;
    };
    const std::vector<Case> cases{
        {GitHubClient::issuePrompt(7, "Crash on start", "", ""),
         "Work on issue #7: Crash on start\n\nCommit your work, with \"Fixes #7\" in the commit message. Do "
         "not push."},
        {GitHubClient::issuePrompt(7, "Crash on start", "It crashes.\n", "Look at main.cpp"),
         "Work on issue #7: Crash on start\n\nIt crashes.\n\n\nAdditional context from the user:\nLook at "
         "main.cpp\n\n"
         "Commit your work, with \"Fixes #7\" in the commit message. Do not push."},
        {GitHubClient::issuePrompt(3, "Blank", "  ", ""),
         "Work on issue #3: Blank\n\n  \n\nCommit your work, with \"Fixes #3\" in the commit message. Do not "
         "push."},
        {GitHubClient::pullRequestPrompt(12, "Cache", "", ""),
         "Continue pull request #12: Cache\n\nThe branch is checked out here. Commit your work. Do not "
         "push."},
        {GitHubClient::pullRequestPrompt(12, "Cache", "Adds it", " keep it small "),
         "Continue pull request #12: Cache\n\nAdds it\n\nAdditional context from the user:\n keep it small "
         "\n\n"
         "The branch is checked out here. Commit your work. Do not push."},
    };
    for (const auto& [prompt, expected] : cases)
        EXPECT_EQ(prompt, expected);
}

} // namespace
} // namespace corvanta
