/*
 * Runs the client's branch-changing operations, mostly on real throwaway repositories, and checks
 * both the state they leave and the error a failure carries. The sandbox runs the setup commands
 * on its own, outside the recorder, so the recorded words hold only what the client ran. A test
 * typically builds a history, calls an operation, then reads heads and files back. The test of the
 * rebase words uses a scripted runner instead, so that its failures are fixed in advance.
 */
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::RecordedClient;
using testing::ScriptedRunner;

class BranchChangesTest : public ::testing::Test {
protected:
    GitSandbox sandbox;
    RecordedClient recorded;
    // Refers into recorded and shares its runner, so calls made through this name show up in
    // recorded.runner.
    const GitClient& client = recorded.client;
    // Built by the sandbox, which must stay declared above it because members are initialised in
    // declaration order.
    Repository repository = sandbox.makeRepository("repo");

    // Git keeps an unfinished rebase in one of these two folders, depending on the backend, so
    // both are checked. The paths need .git to be a directory, which holds for a main checkout but
    // not for a linked worktree.
    bool rebaseInProgress() const {
        return std::filesystem::exists(repository.path + "/.git/rebase-merge") ||
               std::filesystem::exists(repository.path + "/.git/rebase-apply");
    }
};

TEST_F(BranchChangesTest, CreatingAnExistingBranchFailsWithGitsWords) {
    sandbox.git(repository.path, {"branch", "feature"});
    try {
        client.createBranch("feature", repository.path);
        // FAIL returns from the test, so a call that wrongly succeeds is reported here rather than
        // skipping the checks in the handler unnoticed.
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git checkout -b feature");
        EXPECT_NE(error.result.standardError.find("already exists"), std::string::npos);
    }
    client.createBranch("fresh", repository.path);
    EXPECT_EQ(client.currentBranch(repository.path), "fresh");
}

TEST_F(BranchChangesTest, ResetMovesTheBranchAndStopsWhenTheCheckoutFails) {
    auto first = sandbox.head(repository.path);
    sandbox.git(repository.path, {"checkout", "-q", "-b", "feature"});
    // feature is now one commit ahead of main, so moving it back to first shows in its head and in
    // the loss of a.txt.
    auto second = sandbox.commitFile(repository.path, "a.txt", "a\n", "Second");
    sandbox.git(repository.path, {"checkout", "-q", "main"});

    // Called while main is checked out: the client has to switch to feature before it resets, or
    // main would be the branch that moves.
    client.reset("feature", first, repository.path);
    EXPECT_EQ(client.currentBranch(repository.path), "feature");
    EXPECT_EQ(sandbox.head(repository.path, "feature"), first);
    EXPECT_FALSE(std::filesystem::exists(repository.path + "/a.txt"));

    // A branch checked out in another worktree cannot be checked out here: the reset never runs.
    sandbox.git(repository.path, {"branch", "held", second});
    sandbox.git(repository.path, {"worktree", "add", "-q", sandbox / "held", "held"});
    // Cleared so that the count at the end covers this one reset.
    recorded.runner->clear();
    try {
        client.reset("held", first, repository.path);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git checkout held");
    }
    EXPECT_EQ(sandbox.head(repository.path, "held"), second);
    // A single recorded command means the failed checkout ended the operation. A reset after it
    // would have acted on feature, the branch still checked out here.
    EXPECT_EQ(recorded.runner->gitWords().size(), 1u);
}

TEST_F(BranchChangesTest, HardResetsOfWorktreeAndRepository) {
    auto first = sandbox.head(repository.path);
    sandbox.commitFile(repository.path, "a.txt", "a\n", "Second");
    // An uncommitted edit to a tracked file, so the hard reset has to restore the content as well
    // as move the head.
    testing::writeFile(repository.path + "/README", "changed\n");

    client.resetHard(repository.path, first);
    EXPECT_EQ(sandbox.head(repository.path), first);
    EXPECT_EQ(testing::readFile(repository.path + "/README"), "hello\n");

    auto third = sandbox.commitFile(repository.path, "b.txt", "b\n", "Third");
    client.resetHardOnto(repository.path, first);
    EXPECT_EQ(sandbox.head(repository.path), first);
    // Shows that the third commit really moved the head; otherwise the check above would hold
    // without any reset.
    EXPECT_NE(third, first);
}

TEST_F(BranchChangesTest, DeleteMergedBranchIsSilentAboutARefusal) {
    sandbox.git(repository.path, {"checkout", "-q", "-b", "unmerged"});
    sandbox.commitFile(repository.path, "a.txt", "a\n", "Unmerged work");
    sandbox.git(repository.path, {"checkout", "-q", "main"});
    // Created at the tip of main, so it has nothing that main lacks, while unmerged has one commit
    // of its own.
    sandbox.git(repository.path, {"branch", "merged"});

    // None of the three calls may throw: one branch is refused, one is deleted and one folder does
    // not exist. Only the branch checks afterwards tell the outcomes apart.
    client.deleteMergedBranch(repository.path, "unmerged");
    client.deleteMergedBranch(repository.path, "merged");
    client.deleteMergedBranch("/nonexistent/folder", "merged");
    EXPECT_TRUE(client.branchExists(repository, "unmerged"));
    EXPECT_FALSE(client.branchExists(repository, "merged"));
}

TEST_F(BranchChangesTest, SignedRebaseWordsFollowTheSetting) {
    struct Case {
        std::optional<bool> stored;
        bool signs;
    };
    // A setting that was never stored counts as true, so the first case expects the same words as
    // the second.
    for (const auto& example : {Case{std::nullopt, true}, Case{true, true}, Case{false, false}}) {
        InMemoryUserDefaults defaults;
        if (example.stored)
            defaults.set(AppSettings::requireSignedCommitsKey, *example.stored);
        // Every command fails here, but with different text: a rebase that is not an abort says
        // "conflict", anything else "no rebase". The text in the thrown error therefore shows
        // which command it came from.
        auto runner = std::make_shared<ScriptedRunner>([](const std::vector<std::string>& words) {
            return ProcessResult{
                1, "", words[0] == "rebase" && words[1] != "--abort" ? "conflict\n" : "no rebase\n", false};
        });
        GitClient scripted(runner, [] { return true; });
        std::string sign = example.signs ? " --gpg-sign" : "";
        try {
            // This overload takes an old base and moves only the commits after it, hence --onto
            // main base feature. The one below takes the folder first and has no old base, so its
            // words are just main feature.
            scripted.rebaseSigned("feature", "main", "base", "/repo", defaults);
            FAIL() << "expected CommandError";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.command, "git rebase --force-rebase" + sign + " --onto main base feature");
            EXPECT_EQ(error.result.standardError, "conflict\n");
        }
        try {
            scripted.rebaseSigned("/repo", "feature", "main", defaults);
            FAIL() << "expected CommandError";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.command, "git rebase --force-rebase" + sign + " main feature");
        }
        // Each failed rebase is followed by an abort.
        auto seen = runner->seen();
        // An assertion that stops the test, because the lines below index into the list. Two
        // rebases and their aborts make four commands, with the aborts at 1 and 3.
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[1], (std::vector<std::string>{"rebase", "--abort"}));
        EXPECT_EQ(seen[3], (std::vector<std::string>{"rebase", "--abort"}));
    }
}

TEST_F(BranchChangesTest, ConflictingRebaseLeavesNoRebaseInProgress) {
    InMemoryUserDefaults defaults;
    // Signing is on when nothing is stored, and without a key the rebase could fail for that
    // reason instead of the conflict.
    defaults.set(AppSettings::requireSignedCommitsKey, false);
    sandbox.git(repository.path, {"checkout", "-q", "-b", "feature"});
    auto featureTip = sandbox.commitFile(repository.path, "README", "feature\n", "Feature edit");
    sandbox.git(repository.path, {"checkout", "-q", "main"});
    // Both branches now change the same line of README from the same parent, so replaying the
    // feature commit on main must conflict.
    sandbox.commitFile(repository.path, "README", "main\n", "Main edit");

    try {
        client.rebaseSigned(repository.path, "feature", "main", defaults);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git rebase --force-rebase main feature");
    }
    EXPECT_FALSE(rebaseInProgress());
    // A rebase moves its branch only once it finishes, so after the abort feature still points at
    // the commit it had before.
    EXPECT_EQ(sandbox.head(repository.path, "feature"), featureTip);
}

TEST_F(BranchChangesTest, RefusedRebaseThrowsTheRebasesErrorNotTheAborts) {
    InMemoryUserDefaults defaults;
    defaults.set(AppSettings::requireSignedCommitsKey, false);
    sandbox.git(repository.path, {"checkout", "-q", "-b", "feature"});
    sandbox.commitFile(repository.path, "a.txt", "a\n", "Feature");
    // README is tracked, so this edit makes git refuse to start the rebase. Nothing is then in
    // progress, and the abort that follows fails as well.
    testing::writeFile(repository.path + "/README", "uncommitted\n");

    try {
        client.rebaseSigned(repository.path, "feature", "main", defaults);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git rebase --force-rebase main feature");
        // This is what git's abort says when there is nothing to abort. Finding it would mean that
        // the second failure had replaced the one the caller needs to see.
        EXPECT_EQ(error.result.standardError.find("No rebase in progress"), std::string::npos);
    }
    // The user's edit has to outlive both the refused rebase and the failed abort.
    EXPECT_EQ(testing::readFile(repository.path + "/README"), "uncommitted\n");
    EXPECT_FALSE(rebaseInProgress());
}

TEST_F(BranchChangesTest, SignedRebaseRewritesEveryCommitWithASignature) {
    testing::ThrowawaySigningKey key;
    key.configure(repository.path);
    // Left empty on purpose of the default: with nothing stored, the rebase signs.
    InMemoryUserDefaults defaults;
    sandbox.git(repository.path, {"checkout", "-q", "-b", "feature"});
    sandbox.commitFile(repository.path, "a.txt", "a\n", "One");
    sandbox.commitFile(repository.path, "b.txt", "b\n", "Two");
    // The range holds One and Two, both unsigned. feature already sits on top of main, so an
    // ordinary rebase would have nothing to do; forcing it is what rewrites the commits and gives
    // them signatures.
    EXPECT_FALSE(client.allCommitsSigned(repository.path, "main..feature"));

    client.rebaseSigned(repository.path, "feature", "main", defaults);
    EXPECT_TRUE(client.allCommitsSigned(repository.path, "main..feature"));
    // Still two commits: the rewrite neither dropped nor doubled one.
    EXPECT_EQ(client.commitCount("main", "feature", repository.path), 2);
}

// Given a name that is no branch but matches a path, git checkout restores that path and discards
// its edits. These operations must fail instead and leave both the file and the current branch
// alone. The name docs covers a folder, where files below it would be restored.
TEST_F(BranchChangesTest, ANameThatIsAFileAndNoBranchNeverRestoresIt) {
    sandbox.commitFile(repository.path, "notes", "committed\n", "Notes");
    sandbox.commitFile(repository.path, "docs/guide.md", "committed\n", "Docs");
    using Operation = std::function<void(const std::string& name)>;
    struct Case {
        const char* name;
        Operation operation;
    } cases[] = {
        {"checkout", [&](const std::string& name) { client.checkout(name, repository.path); }},
        {"checkoutBranch", [&](const std::string& name) { client.checkoutBranch(repository.path, name); }},
        {"reset", [&](const std::string& name) { client.reset(name, "HEAD", repository.path); }},
    };
    for (const auto& c : cases) {
        for (std::string name : {"notes", "docs"}) {
            SCOPED_TRACE(std::string(c.name) + " " + name);
            auto file = repository.path + "/" + (name == "docs" ? "docs/guide.md" : name);
            // Written again for each pair of operation and name, so that every round starts with
            // an edit that could be lost.
            testing::writeFile(file, "uncommitted\n");
            EXPECT_THROW(c.operation(name), CommandError);
            EXPECT_EQ(testing::readFile(file), "uncommitted\n");
            EXPECT_EQ(client.currentBranch(repository.path), "main");
        }
    }
    // A name that is a branch and a file too is the branch, and the change stays.
    sandbox.git(repository.path, {"branch", "notes"});
    client.checkout("notes", repository.path);
    EXPECT_EQ(client.currentBranch(repository.path), "notes");
    EXPECT_EQ(testing::readFile(repository.path + "/notes"), "uncommitted\n");
    // Ordinary names keep their words.
    client.checkout("main", repository.path);
    EXPECT_EQ(recorded.runner->gitWords().back(), (std::vector<std::string>{"checkout", "main"}));
}

TEST_F(BranchChangesTest, ABranchOnlyOriginHasIsStillCheckedOutBesideAFileOfItsName) {
    auto remote = sandbox.makeBareRemote("remote.git");
    sandbox.commitFile(repository.path, "notes", "committed\n", "Notes");
    sandbox.git(repository.path, {"remote", "add", "origin", remote});
    // main:notes pushes the commit of main under a second name, so the remote gains a branch that
    // this repository does not have locally.
    sandbox.git(repository.path, {"push", "-q", "origin", "main", "main:notes"});
    auto clone = sandbox.cloneRepository(remote, "clone");
    testing::writeFile(clone.path + "/notes", "uncommitted\n");
    // The clone knows the branch only as origin/notes, so this relies on git creating the local
    // branch from the remote one, although a file of that name is present.
    client.checkout("notes", clone.path);
    EXPECT_EQ(client.currentBranch(clone.path), "notes");
    EXPECT_EQ(testing::readFile(clone.path + "/notes"), "uncommitted\n");
    // The closing -- makes git read notes as a branch and not as a path, and with no path after it
    // no file is restored.
    EXPECT_EQ(recorded.runner->gitWords().back(), (std::vector<std::string>{"checkout", "notes", "--"}));
}

TEST_F(BranchChangesTest, NamesThatGitWouldReadAsOptionsAreRefused) {
    InMemoryUserDefaults defaults;
    EXPECT_THROW(client.createBranch("-D", repository.path), GitInputError);
    EXPECT_THROW(client.reset("main", "--hard", repository.path), GitInputError);
    EXPECT_THROW(client.resetHard(repository.path, "--merge"), GitInputError);
    EXPECT_THROW(client.rebaseSigned(repository.path, "main", "--exec=true", defaults), GitInputError);
    EXPECT_THROW(client.rebaseSigned("main", "HEAD", "-i", repository.path, defaults), GitInputError);
    // The refusal comes before any command runs. That matters for reset, where main is a valid
    // branch and only the second argument is bad: checking late would already have switched
    // branches.
    EXPECT_TRUE(recorded.runner->gitWords().empty());
}

} // namespace
} // namespace corvanta
