/*
 * Opens pull requests through a scripted gh and checks the arguments it receives, above all the
 * head and base. The base is the parent branch within a stack and the default branch otherwise.
 * The head carries an owner's name when the branch goes to a fork. Stacks that cross forks, and
 * repositories whose default branch cannot be found, must end in a readable error.
 */
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Stacks/BranchTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::BranchRig;
using Words = std::vector<std::string>;

const std::string address = "https://github.com/owner/repo/pull/7";

class PullRequestCreationTest : public ::testing::Test {
protected:
    BranchRig rig;

    void SetUp() override {
        rig.permission("WRITE");
        // The patterns match by number of words. A plain create has ten: the two command words and
        // four flags with their values. Two labels and the draft flag add five, which makes the
        // fifteen below.
        rig.gh.answer({"pr", "create", "*", "*", "*", "*", "*", "*", "*", "*"}, address + "\n");
        rig.gh.answer({"pr", "create", "*", "*", "*", "*", "*", "*", "*", "*", "*", "*", "*", "*", "*"},
                      address + "\n");
    }

    // The words of the one "pr create" run, with the body file's path replaced by "BODY".
    Words created() const {
        std::vector<Words> found;
        // Copied rather than referenced, so the path can be replaced without changing the rig's
        // record.
        for (auto run : rig.gh.runs()) {
            if (run.arguments.size() < 2 || run.arguments[0] != "pr" || run.arguments[1] != "create")
                continue;
            // The text travels in a file, so its content is compared here and the changing path is
            // masked below.
            EXPECT_EQ(run.body, "The body");
            // Index 5 is the value after --body-file: pr, create, --title and its value, then the
            // flag itself come before it.
            run.arguments.at(5) = "BODY";
            found.push_back(run.arguments);
        }
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? Words{} : found.front();
    }
    bool createRan() const {
        for (const auto& run : rig.gh.runs())
            if (run.arguments.size() > 1 && run.arguments[1] == "create")
                return true;
        return false;
    }
};

TEST_F(PullRequestCreationTest, ABranchInNoStackOpensAgainstTheDefaultBranch) {
    rig.branch("feature");
    // The scripted output ends in a newline, which must not be part of the returned address.
    EXPECT_EQ(rig.ops.createPullRequest(rig.worktree(), "Add it", "The body", {}, false), address);
    EXPECT_EQ(created(), (Words{"pr", "create", "--title", "Add it", "--body-file", "BODY", "--head",
                                "feature", "--base", "main"}));
}

TEST_F(PullRequestCreationTest, AStackedBranchOpensAgainstItsParent) {
    rig.branch("bottom");
    // Starting top from bottom is what makes the two a stack, so top's pull request has to compare
    // with bottom and not with main.
    rig.branch("top", "bottom");
    rig.ops.createPullRequest(rig.worktree(), "Top", "The body", {"a", "b"}, true);
    EXPECT_EQ(created(), (Words{"pr", "create", "--title", "Top", "--body-file", "BODY", "--head", "top",
                                "--base", "bottom", "--label", "a", "--label", "b", "--draft"}));

    BranchRig bottomRig; // the bottom of a stack opens against the default branch
    bottomRig.branch("bottom");
    bottomRig.branch("top", "bottom");
    bottomRig.checkout("bottom");
    // Derived once with bottom checked out. The base is then worked out for each named branch,
    // whichever one is current.
    auto stack = bottomRig.ops.stacks().stack(bottomRig.worktree());
    EXPECT_EQ(stack.branches, (Words{"bottom", "top"}));
    EXPECT_EQ(bottomRig.ops.base("bottom", stack, bottomRig.worktree()), "main");
    EXPECT_EQ(bottomRig.ops.base("top", stack, bottomRig.worktree()), "bottom");
}

TEST_F(PullRequestCreationTest, AStackAcrossForksRefusesBeforeAskingGitHub) {
    rig.branch("bottom");
    rig.branch("top", "bottom");
    // Ties the parent to carol's fork while top has no such record, so the two ends of the pull
    // request would lie in different repositories.
    rig.recordFork("carol", "https://github.com/carol/repo.git", "bottom");
    try {
        rig.ops.createPullRequest(rig.worktree(), "Top", "The body", {}, false);
        FAIL() << "opened a pull request across forks";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), "GitHub does not support pull request stacks across forks.");
    }
    // Not even the permission is looked up before the refusal.
    EXPECT_TRUE(rig.gh.runs().empty());
}

TEST_F(PullRequestCreationTest, HeadNamesTheForkTheBranchGoesTo) {
    struct Case {
        const char* name;
        std::optional<std::string> permission;
        std::optional<std::string> login;
        bool contributorFork;
        std::string head;
    };
    // The middle row leaves the login unanswered. The fork cannot be named then, so the head falls
    // back to the bare branch name, which matches a push to origin.
    const Case cases[] = {
        {"without write access", "READ", "alice", false, "alice:feature"},
        {"login unreadable", "READ", std::nullopt, false, "feature"},
        {"contributor's fork", "WRITE", "alice", true, "carol:feature"},
    };
    for (const auto& c : cases) {
        BranchRig fresh;
        fresh.branch("feature");
        if (c.permission)
            fresh.permission(*c.permission);
        if (c.login)
            fresh.login(*c.login);
        // The repository's own settings, which an agent writes, make no contributor's fork.
        fresh.git({"remote", "add", "carols-fork", "git@github.com:carol/repo.git"});
        fresh.git({"config", "branch.feature.pushremote", "carols-fork"});
        // The remote and the push setting exist in all the cases, but this record alone turns the
        // head into carol's.
        if (c.contributorFork)
            fresh.recordFork("carols-fork", "git@github.com:carol/repo.git", "feature");
        fresh.gh.answer({"pr", "create", "*", "*", "*", "*", "*", "*", "*", "*"}, address + "\n");
        fresh.ops.createPullRequest(fresh.worktree(), "Fix", "Body", {}, false);
        // Creating is the last thing gh is asked, so the final run is the one to read, and index 7
        // is the value after --head.
        auto runs = fresh.gh.arguments();
        ASSERT_FALSE(runs.empty()) << c.name;
        EXPECT_EQ(runs.back().at(7), c.head) << c.name;
        EXPECT_EQ(fresh.remotes(), (Words{"carols-fork", "origin"})) << c.name << ": no fork is created";
    }
}

TEST_F(PullRequestCreationTest, WithoutOriginsHeadGitHubNamesTheDefaultBranch) {
    auto other = rig.sandbox.makeRepository("other");
    rig.git(other.path, {"branch", "-m", "main", "trunk"});
    rig.git(other.path, {"checkout", "-q", "-b", "feature"});
    // The user recorded where it comes from on GitHub; it has never been fetched.
    rig.git(other.path, {"remote", "add", "origin", "https://github.com/acme/other.git"});
    rig.sandbox.record(other.path);
    Worktree worktree{"other", other.path, "feature", other.path};
    // A stack of one branch without a parent, so the base has to come from the repository's
    // default branch.
    BranchStack alone{std::nullopt, {"feature"}, "feature", std::nullopt};

    try {
        // Asked before gh has an answer scripted. Neither git nor GitHub can name a default branch
        // yet, which gives the error.
        rig.ops.base("feature", alone, worktree);
        FAIL() << "found a default branch";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), "other has no default branch to open against.");
    }
    rig.gh.answer({"repo", "view", "--json", "defaultBranchRef", "--jq", ".defaultBranchRef.name"},
                  "trunk\n");
    // The same question now succeeds with GitHub's answer, whose trailing newline is dropped.
    EXPECT_EQ(rig.ops.base("feature", alone, worktree), "trunk");
}

} // namespace
} // namespace corvanta
