/*
 * Checks the branches kept out of a worktree's stack and the creation of a new branch on top of
 * the checked-out one. The first tests call setStackExclusion and read the result back from the
 * store and through excludedStackBranches. The fixture tests call stackBranch and watch the branch
 * names, the checkout and the progress lines. Refusals have an order: the stack's blocker, then a
 * dirty worktree, both before any progress line, and git's own refusal after it.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Stacks/StackTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::StackRig;
using Names = std::vector<std::string>;

TEST(StackExclusionTests, ExclusionsAreKeptSortedOnceAndDropTheEntryWhenEmpty) {
    struct Step {
        std::string branch;
        bool excluded;
        // nullopt means that the path has no entry at all, which is not the same as an entry
        // holding an empty list.
        std::optional<Names> stored;
    };
    StackRig rig;
    const std::vector<Step> steps{
        {"b", false, std::nullopt}, // taking back what was never excluded changes nothing
        {"b", true, Names{"b"}},       {"a", true, Names{"a", "b"}}, {"a", true, Names{"a", "b"}},
        {"c", false, Names{"a", "b"}}, {"b", false, Names{"a"}},     {"a", false, std::nullopt},
    };
    // Each step builds on the state left by the one before, so their order counts: a sorts ahead
    // of b, a second a adds nothing, and removing the last name removes the entry.
    for (const auto& step : steps) {
        rig.stacks.setStackExclusion(step.branch, step.excluded, rig.path);
        auto record = rig.stacks.store.loadFromDisk();
        auto found = record.stackExclusions.find(rig.path);
        std::optional<Names> stored;
        if (found != record.stackExclusions.end())
            stored = found->second;
        EXPECT_EQ(stored, step.stored) << step.branch << " " << step.excluded;
        EXPECT_EQ(rig.stacks.excludedStackBranches(rig.path), step.stored.value_or(Names{}));
    }
    EXPECT_TRUE(rig.stacks.excludedStackBranches("/another/worktree").empty());
}

TEST(StackExclusionTests, AFailedWriteIsDropped) {
    StackRig rig;
    std::filesystem::create_directories(rig.sandbox / "state.json"); // a folder where the file should be
    // The failure is neither thrown nor covered by a value held in memory: reading back gives an
    // empty list.
    EXPECT_NO_THROW(rig.stacks.setStackExclusion("a", true, rig.path));
    EXPECT_TRUE(rig.stacks.excludedStackBranches(rig.path).empty());
}

// Starts with A on main and X on A, X checked out, and gathers the progress lines in the order
// they are told.
class StackBranchTest : public ::testing::Test {
protected:
    StackRig rig;
    Names lines;

    void SetUp() override {
        rig.stacks.progress = [this](const std::string& line) { lines.push_back(line); };
        rig.branch("A", "main");
        rig.branch("X", "A");
    }
    Names branches() const { return GitClient::lines(rig.git({"branch", "--format=%(refname:short)"})); }
};

TEST_F(StackBranchTest, NewBranchIsCheckedOutAtTheOldTip) {
    auto tip = rig.tip("X");
    rig.stacks.stackBranch("Y", rig.worktree());
    EXPECT_EQ(rig.currentBranch(), "Y");
    EXPECT_EQ(rig.tip("Y"), tip);
    EXPECT_EQ(lines, (Names{"Creating `Y` on `X`"}));
    // The next derivation sees it on top (it is X's twin until it gets a commit).
    rig.commit("Y");
    EXPECT_EQ(rig.derive().branches, (Names{"A", "X", "Y"}));
}

// The worktree is dirty during both calls, yet the first one names the fork. Only when A is
// recorded on origin again does the same call get as far as the dirty check.
TEST_F(StackBranchTest, ABlockedStackRefusesFirstThenADirtyWorktree) {
    auto before = branches();
    testing::writeFile(rig.path + "/dirty.txt", "uncommitted\n");

    // A branch pushes to a fork as far as the host's record says so; a change of it is a new fingerprint.
    rig.stacks.forkRemote = [this](const std::string& path,
                                   const std::string& branch) -> std::optional<ForkRemote> {
        auto remote = rig.stacks.git.branchRemote(path, branch);
        if (!remote || *remote == "origin")
            return std::nullopt;
        return ForkRemote{*remote, *remote};
    };
    rig.sandbox.recordFork(rig.path, "alice", "https://github.com/alice/repo.git", "A");
    try {
        rig.stacks.stackBranch("Y", rig.worktree());
        FAIL() << "a stack across forks was accepted";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), "GitHub does not support pull request stacks across forks.");
    }

    auto record = rig.sandbox.record(rig.path);
    // The next write to this config file must be distinguishable from the last one, or the blocked
    // stack could be answered again from the cache. The wait therefore has to come before the
    // write.
    rig.waitForConfigurationClock(record.path() + "/config");
    record.recordBranchRemote("A", "origin");
    try {
        rig.stacks.stackBranch("Y", rig.worktree());
        FAIL() << "a dirty worktree was accepted";
    } catch (const CommandError& error) {
        // The refusal takes the shape of a failed command, but `command` holds a description here,
        // not a git command line.
        EXPECT_EQ(error.command, "stack in " + rig.path);
        EXPECT_EQ(error.result,
                  (ProcessResult{1, "", "Commit or discard the worktree's changes first", false}));
    }
    EXPECT_EQ(branches(), before);
    EXPECT_EQ(rig.currentBranch(), "X");
    EXPECT_TRUE(lines.empty());
}

TEST_F(StackBranchTest, GitsRefusalComesAfterTheProgressLine) {
    // A clean, unblocked stack passes both earlier checks, so the progress line is already out
    // when git fails.
    EXPECT_THROW(rig.stacks.stackBranch("A", rig.worktree()), CommandError); // the name exists
    EXPECT_EQ(lines, (Names{"Creating `A` on `X`"}));
    EXPECT_EQ(rig.currentBranch(), "X");
}

} // namespace
} // namespace corvanta
