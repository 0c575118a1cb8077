/*
 * Covers the life of linked worktrees, from creating and listing them to removing them with their
 * branches, along with finding repositories in a folder and reading a worktree's current branch.
 * Most tests act on real repositories in a sandbox and check twice: the result through plain git
 * or the file system, and the commands through the recording runner. Where the exact sequence of
 * commands matters, the record is cleared first or known to be empty. Bad input is expected to
 * raise GitInputError before git starts, while a failing git command raises CommandError.
 */
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;
namespace fs = std::filesystem;

namespace {

// Asks for the full ref, so a tag or remote-tracking branch of the same name does not count. git
// exits with an error when the ref is missing, which the sandbox turns into an exception; any
// other git failure therefore reads as "no" too.
bool branchExists(const GitSandbox& sandbox, const std::string& repository, const std::string& branch) {
    try {
        sandbox.git(repository, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

TEST(GitClientWorktrees, CreateListAndRemoveOnARealRepository) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    auto& client = recorded.client;
    // The repository's main checkout is not part of the answer, so without linked worktrees the
    // list is empty.
    EXPECT_TRUE(client.worktrees(repository).empty());

    client.createWorktree(repository, "feature/a", sandbox / "wt-a", std::nullopt);
    client.createWorktree(repository, "b", sandbox / "wt-b", "main");
    client.addDetachedWorktree(repository, sandbox / "pr-7");

    // Git lists linked worktrees in the order it finds their records; the answer keeps that order.
    auto listed = client.worktrees(repository);
    // The reference order comes from git's line-based listing, which is enough here because none
    // of these paths contains a line feed. substr(9) drops the "worktree " prefix, and the main
    // checkout is left out.
    std::vector<std::string> gitOrder;
    for (const auto& line :
         GitClient::lines(sandbox.git(repository.path, {"worktree", "list", "--porcelain"})))
        if (line.starts_with("worktree ") && line.substr(9) != repository.path)
            gitOrder.push_back(line.substr(9));
    ASSERT_EQ(listed.size(), 3u);
    for (std::size_t index = 0; index < listed.size(); ++index)
        EXPECT_EQ(listed[index].path, gitOrder[index]);
    // Sorting by path gives fixed positions for the checks below: pr-7, wt-a, wt-b.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    // A detached worktree goes by its folder's name.
    EXPECT_EQ(listed[0], (Worktree{"repo", repository.path, "pr-7", sandbox / "pr-7", false}));
    EXPECT_EQ(listed[1], (Worktree{"repo", repository.path, "feature/a", sandbox / "wt-a", false}));
    EXPECT_EQ(listed[2], (Worktree{"repo", repository.path, "b", sandbox / "wt-b", false}));

    EXPECT_EQ(client.currentBranch(sandbox / "wt-a"), "feature/a");
    EXPECT_TRUE(client.isWorktree(sandbox / "wt-a"));

    // git refuses to remove a worktree with untracked files unless forced, so this file shows that
    // removeWorktree discards them.
    corvanta::testing::writeFile(sandbox / "wt-a/untracked", "x");
    client.removeWorktree(repository, sandbox / "wt-a", "feature/a");
    EXPECT_FALSE(fs::exists(sandbox / "wt-a"));
    EXPECT_FALSE(branchExists(sandbox, repository.path, "feature/a"));
    ASSERT_EQ(client.worktrees(repository).size(), 2u);

    auto words = recorded.runner->gitWords();
    // Looks for the exact words anywhere in the record, so the order of the calls is not tested
    // here.
    auto has = [&](const std::vector<std::string>& expected) {
        return std::find(words.begin(), words.end(), expected) != words.end();
    };
    // Without origin the default base ref is the local main.
    EXPECT_TRUE(has({"worktree", "add", "--no-track", "-b", "feature/a", sandbox / "wt-a", "main"}));
    // A base named by the caller is passed as a full ref, so a tag or remote branch of that name
    // cannot be picked instead.
    EXPECT_TRUE(has({"worktree", "add", "--no-track", "-b", "b", sandbox / "wt-b", "refs/heads/main"}));
    EXPECT_TRUE(has({"worktree", "add", "--detach", sandbox / "pr-7", "HEAD"}));
    EXPECT_TRUE(has({"worktree", "remove", "--force", sandbox / "wt-a"}));
    EXPECT_TRUE(has({"worktree", "prune"}));
    EXPECT_TRUE(has({"branch", "-D", "feature/a"}));
}

TEST(GitClientWorktrees, BaseBranchIsTheLocalBranchNotARemoteTrackingOne) {
    GitSandbox sandbox;
    auto remote = sandbox.makeBareRemote("remote.git");
    auto seed = sandbox.makeRepository("seed");
    sandbox.git(seed.path, {"remote", "add", "origin", remote});
    // "main:develop" creates develop on the remote from the local main, so both remote branches
    // start at the same commit.
    sandbox.git(seed.path, {"push", "-q", "origin", "main", "main:develop"});
    auto clone = sandbox.cloneRepository(remote, "clone");
    // The local develop is one commit ahead of origin/develop.
    sandbox.git(clone.path, {"branch", "develop", "origin/develop"});
    sandbox.git(clone.path, {"checkout", "-q", "develop"});
    auto localTip = sandbox.commitFile(clone.path, "local", "x", "Local work");
    sandbox.git(clone.path, {"checkout", "-q", "main"});

    RecordedClient recorded;
    recorded.client.createWorktree(clone, "topic", sandbox / "topic", "develop");
    // origin/develop lacks the local commit, so this equality holds only if the local branch was
    // the start point.
    EXPECT_EQ(sandbox.head(sandbox / "topic"), localTip);
    // No upstream is set up for the new branch.
    EXPECT_THROW(sandbox.git(sandbox / "topic", {"rev-parse", "@{upstream}"}), std::runtime_error);

    // Without a base, origin's default branch is the start point.
    recorded.client.createWorktree(clone, "fresh", sandbox / "fresh", std::nullopt);
    // The clone's own main is at this commit as well. The recorded command below is what shows
    // that origin/main was used.
    EXPECT_EQ(sandbox.head(sandbox / "fresh"), sandbox.head(clone.path, "origin/main"));
    auto words = recorded.runner->gitWords();
    EXPECT_EQ(words.back(), (std::vector<std::string>{"worktree", "add", "--no-track", "-b", "fresh",
                                                      sandbox / "fresh", "origin/main"}));
}

TEST(GitClientWorktrees, WithoutAnyBaseTheNewBranchStartsAtHead) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    // With no origin and no branch called main, neither default base is there to use.
    sandbox.git(repository.path, {"branch", "-m", "main", "trunk"});
    RecordedClient recorded;
    recorded.client.createWorktree(repository, "x", sandbox / "x", std::nullopt);
    // The start point is the last word of the last command.
    EXPECT_EQ(recorded.runner->gitWords().back().back(), "HEAD");
    EXPECT_EQ(sandbox.head(sandbox / "x"), sandbox.head(repository.path));
}

TEST(GitClientWorktrees, CreateFailsWhenTheBranchExists) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    recorded.client.createWorktree(repository, "dup", sandbox / "one", "main");
    // The name itself is valid, so the refusal comes from git as a CommandError, and no folder may
    // be left at the second path.
    EXPECT_THROW(recorded.client.createWorktree(repository, "dup", sandbox / "two", "main"), CommandError);
    EXPECT_FALSE(fs::exists(sandbox / "two"));
}

TEST(GitClientWorktrees, OptionLikeInputIsRefusedBeforeGitRuns) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    auto& client = recorded.client;
    // The calls put bad input into each position in turn: branch, path and base. "a..b" does not
    // look like an option, but git forbids two dots in a ref name.
    EXPECT_THROW(client.createWorktree(repository, "--orphan", sandbox / "x", std::nullopt), GitInputError);
    EXPECT_THROW(client.createWorktree(repository, "ok", "--force", std::nullopt), GitInputError);
    EXPECT_THROW(client.createWorktree(repository, "ok", sandbox / "x", "-main"), GitInputError);
    EXPECT_THROW(client.createWorktree(repository, "a..b", sandbox / "x", std::nullopt), GitInputError);
    EXPECT_THROW(client.removeMergedWorktree(repository, sandbox / "x", "--all"), GitInputError);
    EXPECT_THROW(client.addDetachedWorktree(repository, "-q"), GitInputError);
    // An empty record proves that the refusals came before any git process was started.
    EXPECT_TRUE(recorded.runner->commands().empty());
    try {
        client.createWorktree(repository, "-x", sandbox / "x", std::nullopt);
    } catch (const GitInputError& error) {
        EXPECT_EQ(std::string(error.what()), "\"-x\" is not a valid branch name.");
    }
    // The clean-up never fails for its branch step: a name git would read as an option is skipped.
    client.forgetWorktree(repository, "-D");
    // The record was empty until here, so prune is the sole command that ran.
    EXPECT_EQ(recorded.runner->gitWords(), (std::vector<std::vector<std::string>>{{"worktree", "prune"}}));
}

TEST(GitClientWorktrees, RemovingADetachedWorktreeWhoseFolderNameIsNoBranchName) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    auto& client = recorded.client;
    // The space matters: git allows it in a folder name but not in a branch name.
    client.addDetachedWorktree(repository, sandbox / "pr 7");
    auto listed = client.worktrees(repository);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].branch, "pr 7");
    recorded.runner->clear();
    // Passes the listing's own values back, as a caller would. For a detached worktree the branch
    // field is just the folder's name, so there is no branch to delete.
    client.removeWorktree(repository, listed[0].path, listed[0].branch);
    EXPECT_FALSE(fs::exists(sandbox / "pr 7"));
    EXPECT_TRUE(client.worktrees(repository).empty());
    // The third command comes from the worktrees() check just above. No "branch -D" appears,
    // because "pr 7" cannot be a branch.
    EXPECT_EQ(recorded.runner->gitWords(),
              (std::vector<std::vector<std::string>>{{"worktree", "remove", "--force", sandbox / "pr 7"},
                                                     {"worktree", "prune"},
                                                     {"worktree", "list", "--porcelain", "-z"}}));
}

TEST(GitClientWorktrees, PathsWithLineFeedsAndQuotesAreListedWhole) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    // Read line by line, the first path would lose its second line, the second would read as a folder
    // "x" with a "detached" mark, and git would quote the third.
    std::string split = sandbox / "one\ntwo";
    // In git's porcelain listing "detached" on a line of its own is an attribute, which the second
    // half of this folder name imitates.
    std::string forged = sandbox / "x\ndetached";
    std::string quoted = sandbox / "say \"hi\"";
    sandbox.git(repository.path, {"worktree", "add", "-q", "-b", "split", split});
    sandbox.git(repository.path, {"worktree", "add", "-q", "--detach", forged});
    sandbox.git(repository.path, {"worktree", "add", "-q", "-b", "quoted", quoted});

    auto listed = recorded.client.worktrees(repository);
    // Sorted, the paths come as "one...", "say...", "x...", which is the order of the checks
    // below.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], (Worktree{"repo", repository.path, "split", split, false}));
    EXPECT_EQ(listed[1], (Worktree{"repo", repository.path, "quoted", quoted, false}));
    EXPECT_EQ(listed[2], (Worktree{"repo", repository.path, "x\ndetached", forged, false}));
}

TEST(GitClientWorktrees, ListingKeepsWorktreesWhoseFolderIsGone) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    recorded.client.createWorktree(repository, "gone", sandbox / "gone", "main");
    // Deleting the folder by hand leaves git's record of the worktree in the repository until a
    // prune, and the listing must still show it.
    fs::remove_all(sandbox / "gone");
    auto listed = recorded.client.worktrees(repository);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].branch, "gone");
}

TEST(GitClientWorktrees, ListingOutsideARepositoryThrows) {
    GitSandbox sandbox;
    RecordedClient recorded;
    try {
        // A failed listing has to be distinguishable from an empty one, so it throws and names the
        // command.
        recorded.client.worktrees(Repository{"x", sandbox.folder().string(), std::nullopt});
        FAIL();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git worktree list --porcelain -z");
    }
}

TEST(GitClientWorktrees, RemovingAWorktreeWhoseFolderIsGonePrunesAndDeletesTheBranch) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    auto& client = recorded.client;
    client.createWorktree(repository, "gone", sandbox / "gone", "main");
    // With the folder gone there is nothing for "worktree remove" to do, and the record below
    // shows that this step is left out.
    fs::remove_all(sandbox / "gone");
    recorded.runner->clear();
    client.removeWorktree(repository, sandbox / "gone", "gone");
    // The order matters: git will not delete a branch that a worktree record still claims as
    // checked out, so the prune has to come first.
    EXPECT_EQ(recorded.runner->gitWords(),
              (std::vector<std::vector<std::string>>{{"worktree", "prune"}, {"branch", "-D", "gone"}}));
    EXPECT_FALSE(branchExists(sandbox, repository.path, "gone"));
    EXPECT_TRUE(client.worktrees(repository).empty());
    // A branch that is gone too does not fail the clean-up.
    EXPECT_NO_THROW(client.removeWorktree(repository, sandbox / "gone", "gone"));
}

TEST(GitClientWorktrees, RemovingAMergedWorktreeRefusesChangesAndUnmergedBranches) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    auto& client = recorded.client;

    client.createWorktree(repository, "dirty", sandbox / "dirty", "main");
    // The untracked file makes the unforced removal fail. The branch step is then not reached, so
    // folder, file and branch all survive.
    corvanta::testing::writeFile(sandbox / "dirty/new", "x");
    EXPECT_THROW(client.removeMergedWorktree(repository, sandbox / "dirty", "dirty"), CommandError);
    EXPECT_TRUE(fs::exists(sandbox / "dirty/new"));
    EXPECT_TRUE(branchExists(sandbox, repository.path, "dirty"));

    client.createWorktree(repository, "unmerged", sandbox / "unmerged", "main");
    // The folder has no uncommitted changes, but its branch now has a commit that main lacks.
    sandbox.commitFile(sandbox / "unmerged", "work", "x", "Work");
    try {
        client.removeMergedWorktree(repository, sandbox / "unmerged", "unmerged");
        FAIL();
    } catch (const CommandError& error) {
        // The failure comes from the second step. The folder has already been removed by then, yet
        // the commit stays reachable because -d, unlike -D, keeps an unmerged branch.
        EXPECT_EQ(error.command, "git branch -d unmerged");
    }
    EXPECT_FALSE(fs::exists(sandbox / "unmerged"));
    EXPECT_TRUE(branchExists(sandbox, repository.path, "unmerged"));

    client.createWorktree(repository, "merged", sandbox / "merged", "main");
    // This branch has no commit beyond main, so both steps succeed.
    client.removeMergedWorktree(repository, sandbox / "merged", "merged");
    EXPECT_FALSE(branchExists(sandbox, repository.path, "merged"));
}

TEST(GitClientWorktrees, HeadFileBranchReadsTheHeadWithoutGit) {
    GitSandbox sandbox;
    auto root = sandbox / "layout";
    // A hand-made layout with just the files the lookup needs; no git command ever runs on it. A
    // linked worktree has a .git file pointing to its record folder, and a main checkout has a
    // .git folder.
    fs::create_directories(root + "/repo/.git/worktrees/x");
    fs::create_directories(root + "/wt");
    fs::create_directories(root + "/main/.git");
    fs::create_directories(root + "/absolute");
    // The relative path starts at the folder holding the .git file, so it leads from wt to its
    // sibling repo.
    writeFile(root + "/wt/.git", "gitdir: ../repo/.git/worktrees/x\n");
    writeFile(root + "/repo/.git/worktrees/x/HEAD", "ref: refs/heads/feature/a\n");
    // A bare commit ID means a detached HEAD, which has no branch.
    writeFile(root + "/main/.git/HEAD", "0123456789abcdef0123456789abcdef01234567\n");
    // An absolute path, and no line feed at the end: both forms must be understood.
    writeFile(root + "/absolute/.git", "gitdir: " + root + "/repo/.git/worktrees/x");

    // Only "refs/heads/" is cut off, so a slash within the branch name stays.
    EXPECT_EQ(GitClient::headFileBranch(root + "/wt"), "feature/a");
    EXPECT_EQ(GitClient::headFileBranch(root + "/absolute"), "feature/a");
    EXPECT_EQ(GitClient::headFileBranch(root + "/main"), std::nullopt);
    EXPECT_EQ(GitClient::headFileBranch(root + "/nothing"), std::nullopt);
    // A symbolic ref outside refs/heads/ is not a local branch, so it gives no name either.
    writeFile(root + "/main/.git/HEAD", "ref: refs/remotes/origin/main\n");
    EXPECT_EQ(GitClient::headFileBranch(root + "/main"), std::nullopt);
}

TEST(GitClientWorktrees, CurrentBranchOfADetachedWorktreeRunsOneSymbolicRef) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    recorded.client.addDetachedWorktree(repository, sandbox / "detached");
    // Drops the command that added the worktree, so the comparison below sees only the lookup's
    // own calls.
    recorded.runner->clear();
    EXPECT_EQ(recorded.client.currentBranch(sandbox / "detached"), std::nullopt);
    // The HEAD file names no branch here, so git is asked once. symbolic-ref fails on a detached
    // HEAD, and that failure becomes an empty result instead of an exception.
    EXPECT_EQ(recorded.runner->gitWords(), (std::vector<std::vector<std::string>>{{"symbolic-ref", "HEAD"}}));
    recorded.runner->clear();
    EXPECT_EQ(recorded.client.currentBranch(repository.path), "main");
    // For a checked-out branch the HEAD file already has the answer, and no process is started.
    EXPECT_TRUE(recorded.runner->commands().empty());
}

TEST(GitClientWorktrees, RepositoriesUnderAFolder) {
    GitSandbox sandbox;
    auto parent = sandbox / "code";
    fs::create_directories(parent);
    sandbox.makeRepository("code/beta");
    sandbox.makeRepository("code/.hidden");
    sandbox.makeRepository("code/Alpha");
    fs::create_directories(parent + "/plain");
    fs::create_directories(parent + "/linked-worktree");
    // The target does not exist. Having a .git entry is enough to be listed, whether it is a file
    // or a folder.
    writeFile(parent + "/linked-worktree/.git", "gitdir: /elsewhere\n");
    // Links are left out, otherwise beta would be found a second time under another name.
    fs::create_directory_symlink(parent + "/beta", parent + "/link");
    auto found = GitClient::repositories(parent);
    std::vector<std::string> names;
    for (const auto& repository : found) {
        names.push_back(repository.name);
        EXPECT_EQ(repository.path, parent + "/" + repository.name);
        EXPECT_EQ(repository.fullName, std::nullopt);
    }
    // The names come back sorted, hidden folders included, although beta was created first. The
    // folder without .git is missing.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "Alpha", "beta", "linked-worktree"}));
    EXPECT_TRUE(GitClient::repositories(sandbox / "missing").empty());
}

TEST(GitClientWorktrees, IsWorktree) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    EXPECT_TRUE(recorded.client.isWorktree(repository.path));
    // The .git folder lies within a repository but has no working tree, so being inside one is not
    // enough.
    EXPECT_FALSE(recorded.client.isWorktree(repository.path + "/.git"));
    EXPECT_FALSE(recorded.client.isWorktree(sandbox.folder().string()));
    // A folder that does not exist gives false and does not throw.
    EXPECT_FALSE(recorded.client.isWorktree(sandbox / "missing"));
}

} // namespace
