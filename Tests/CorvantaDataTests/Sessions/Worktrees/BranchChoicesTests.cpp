/*
 * Checks the branch rules against real git repositories: which branches are offered as a base or
 * for switching, when a fetch time is recorded, and how a checkout is reset or switched. Tests
 * arrange repositories with git commands, call the class under test and read the outcome from its
 * result, from git or from the metadata store. The class and the fixture share one store, so
 * loading the document afterwards shows what a call recorded.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Sessions/Worktrees/BranchChoices.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::SessionFixture;

// Takes a copy and sorts it, for comparisons where the order of the branches is not part of what
// is checked.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A clone of a bare remote whose default branch is main, with main checked out.
struct ClonedRepository {
    SessionFixture fixture;
    Repository repository;
    // Declared after the fixture, whose git client and store it is built from.
    BranchChoices choices{fixture.git, fixture.store};

    ClonedRepository() {
        auto remote = fixture.sandbox.makeBareRemote("remote.git");
        repository = fixture.sandbox.makeRepository("app");
        fixture.sandbox.git(repository.path, {"remote", "add", "origin", remote});
        // The push also creates the remote-tracking branch origin/main, which set-head needs to
        // exist on the next line.
        fixture.sandbox.git(repository.path, {"push", "-q", "-u", "origin", "main"});
        fixture.sandbox.git(repository.path, {"remote", "set-head", "origin", "main"});
        fixture.sandbox.record(repository.path); // as the user recorded it
    }
    void branch(const std::string& name) const { fixture.sandbox.git(repository.path, {"branch", name}); }
};

// Only a whole known prefix goes, and slashes in the branch name stay:
// refs/remotes/origin/release/2.0 gives release/2.0. Another remote's name is no known prefix, so
// upstream/main comes back unchanged.
TEST(BranchChoicesTests, theDefaultBranchNameLosesOneKnownPrefix) {
    struct Case {
        std::string ref;
        std::string name;
    };
    for (const auto& c : std::vector<Case>{{"origin/main", "main"},
                                           {"refs/remotes/origin/release/2.0", "release/2.0"},
                                           {"refs/heads/trunk", "trunk"},
                                           {"master", "master"},
                                           {"upstream/main", "upstream/main"}})
        EXPECT_EQ(BranchChoices::defaultBranchName(c.ref), c.name) << c.ref;
}

TEST(BranchChoicesTests, baseBranchesLeaveOutTheDefaultBranch) {
    ClonedRepository rig;
    rig.branch("topic");
    // The repository has main and topic; origin's default is main, so topic alone remains.
    EXPECT_EQ(rig.choices.baseBranches(rig.repository), (std::vector<std::string>{"topic"}));

    // Without origin's default, nor a local main or master, nothing is left out.
    auto plain = rig.fixture.sandbox.makeRepository("plain");
    rig.fixture.sandbox.git(plain.path, {"branch", "-m", "trunk"});
    rig.fixture.sandbox.git(plain.path, {"branch", "topic"});
    EXPECT_EQ(sorted(rig.choices.baseBranches(plain)), (std::vector<std::string>{"topic", "trunk"}));
}

TEST(BranchChoicesTests, availableBranchesAreTheOnesNoWorktreeHasCheckedOut) {
    SessionFixture fixture;
    auto repository = fixture.sandbox.makeRepository("app");
    auto worktreeA = fixture.sandbox / "feature-a";
    fixture.sandbox.git(repository.path, {"worktree", "add", "-q", "-b", "feature-a", worktreeA});
    fixture.sandbox.git(repository.path,
                        {"worktree", "add", "-q", "-b", "feature-b", fixture.sandbox / "feature-b"});
    fixture.sandbox.git(repository.path, {"branch", "old"});
    BranchChoices choices{fixture.git, fixture.store};

    Worktree worktree{"app", repository.path, "feature-a", worktreeA};
    // Of the four local branches, main is checked out in the repository and feature-a and
    // feature-b in their worktrees, which leaves old.
    EXPECT_EQ(choices.availableBranches(worktree), (std::vector<std::string>{"old"}));

    // When the worktrees cannot be listed, only the worktree's own branch is left out.
    Worktree lost{"app", fixture.sandbox / "missing", "feature-a", worktreeA};
    EXPECT_EQ(sorted(choices.availableBranches(lost)),
              (std::vector<std::string>{"feature-b", "main", "old"}));
}

TEST(BranchChoicesTests, aFetchRecordsItsTimeOnlyWhenItSucceeded) {
    ClonedRepository rig;
    // Cut to whole seconds, so the comparison below also holds when the fetch ends within the same
    // second.
    auto before = Date::now().wholeSeconds();
    EXPECT_EQ(rig.choices.fetch(rig.repository), std::nullopt);
    auto recorded = rig.fixture.store.load().gitFetchedAt;
    ASSERT_TRUE(recorded.contains(rig.repository.path));
    EXPECT_GE(recorded.at(rig.repository.path), before);

    // Empties the record of the first fetch, so that an entry found at the end could only come
    // from the failed one.
    rig.fixture.store.updatePersisting([](AppMetadata& record) { record.gitFetchedAt.clear(); });
    // Uses the same process runner as before; only the network check differs, and it answers that
    // there is no connection.
    BranchChoices offline{GitClient(rig.fixture.recorded.runner, [] { return false; }), rig.fixture.store};
    EXPECT_THROW(offline.fetch(rig.repository), OfflineError);
    EXPECT_TRUE(rig.fixture.store.load().gitFetchedAt.empty());
}

TEST(BranchChoicesTests, fetchAndResetPutsTheCheckoutOnItsDefaultBaseRef) {
    ClonedRepository rig;
    // Taken before the local commit, so it is the commit that was pushed and that origin/main
    // names. The reset must bring the checkout back to it and drop the local work from the branch.
    auto tip = rig.fixture.sandbox.head(rig.repository.path);
    rig.fixture.sandbox.commitFile(rig.repository.path, "local.txt", "mine\n", "Local work");

    auto reset = rig.choices.fetchAndReset(rig.repository);

    EXPECT_EQ(reset, (BranchChoices::Reset{"origin/main", std::nullopt}));
    EXPECT_EQ(rig.fixture.sandbox.head(rig.repository.path), tip);
    EXPECT_TRUE(rig.fixture.store.load().gitFetchedAt.contains(rig.repository.path));
}

TEST(BranchChoicesTests, withoutADefaultBranchNothingIsResetOrCheckedOut) {
    SessionFixture fixture;
    // Origin has no HEAD to follow, and there is no local main or master.
    auto remote = fixture.sandbox.makeBareRemote("remote.git");
    auto repository = fixture.sandbox.makeRepository("app");
    fixture.sandbox.git(repository.path, {"branch", "-m", "trunk"});
    fixture.sandbox.git(repository.path, {"remote", "add", "origin", remote});
    fixture.sandbox.git(repository.path, {"push", "-q", "origin", "trunk"});
    fixture.sandbox.record(repository.path); // as the user recorded it
    // An unpushed commit gives a wrong reset something to lose: the head would then differ from
    // the tip taken next.
    fixture.sandbox.commitFile(repository.path, "local.txt", "mine\n", "Local work");
    auto tip = fixture.sandbox.head(repository.path);
    BranchChoices choices{fixture.git, fixture.store};

    try {
        choices.fetchAndReset(repository);
        // Reached only when nothing was thrown. An exception of another type passes the handler
        // and fails the test as well.
        ADD_FAILURE() << "reset without a default branch";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), "app has no default branch to reset to.");
    }
    EXPECT_EQ(fixture.sandbox.head(repository.path), tip);
    EXPECT_TRUE(fixture.store.load().gitFetchedAt.empty());

    try {
        choices.checkoutAndPullDefault(repository.path, repository);
        ADD_FAILURE() << "checkout without a default branch";
    } catch (const CommandError& error) {
        // This refusal has another error type than the reset: it is shaped like a failed command,
        // with a description in place of a git command line.
        EXPECT_EQ(error.command, "checkout default in " + repository.path);
        EXPECT_EQ(error.result, (ProcessResult{1, "", "No default branch", false}));
    }
}

TEST(BranchChoicesTests, switchesAWorktreeToAnotherLocalBranch) {
    SessionFixture fixture;
    auto repository = fixture.sandbox.makeRepository("app");
    fixture.sandbox.git(repository.path, {"branch", "old"});
    BranchChoices choices{fixture.git, fixture.store};
    // The main checkout itself serves as the worktree, so its path and the repository path are the
    // same.
    Worktree worktree{"app", repository.path, "main", repository.path};

    choices.switchBranch("old", worktree);
    EXPECT_EQ(fixture.git.currentBranch(repository.path), "old");
    EXPECT_THROW(choices.switchBranch("missing", worktree), CommandError);
}

} // namespace
} // namespace corvanta
