#include "CorvantaDataTests/Stacks/StackTestSupport.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::StackRig;
using Names = std::vector<std::string>;

// A, B and C stacked on main, C checked out: A's tip was amended after B was made on it, A is on
// origin, B was never pushed, C has a commit its remote-tracking branch lacks; only C's tip is signed.
class StackFactsTest : public ::testing::Test {
protected:
    testing::ThrowawaySigningKey key;
    StackRig rig;

    void SetUp() override {
        rig.branch("A", "main", 2);
        rig.branch("B", "A");
        rig.branch("C", "B");
        rig.checkout("A");
        rig.git({"commit", "-q", "--amend", "-m", "Amended"});
        rig.git({"push", "-q", "origin", "A"});
        rig.git({"update-ref", "refs/remotes/origin/C", "B"});
        rig.checkout("C");
        key.configure(rig.path);
        rig.git({"commit", "-q", "--amend", "--no-edit", "-S"});
        rig.defaults->set("requireSignedCommits", true);
    }

    const Names rules = {"merge-base", "rev-list", "log"};
    // Whether any of the three rules ran since the commands were last forgotten.
    bool rulesRan() const {
        for (const auto& words : rig.gitWords())
            if (std::find(rules.begin(), rules.end(), words[0]) != rules.end())
                return true;
        return false;
    }
};

TEST_F(StackFactsTest, FactsOfAThreeBranchStack) {
    auto facts = rig.stacks.stackFacts(rig.worktree());
    EXPECT_EQ(facts.stack, (BranchStack{"main", {"A", "B", "C"}, "C", std::nullopt}));
    EXPECT_EQ(facts.outOfPlace, (Names{"B"}));
    EXPECT_EQ(facts.unpushed, (Names{"B", "C"}));
    EXPECT_EQ(facts.unsigned_, (Names{"A", "B"}));

    auto reading = rig.stacks.stackReading(rig.worktree());
    auto stored = rig.stacks.store.loadFromDisk().stackFacts.at(rig.path);
    EXPECT_EQ(stored.fingerprint, reading.fingerprint);
    EXPECT_TRUE(stored.requiresSigning);
    EXPECT_EQ(stored.facts, facts);
    EXPECT_LT(std::abs(stored.savedAt.secondsSince(Date::now())), 60);
    EXPECT_EQ(rig.stacks.cache->factEntries().at(rig.path).fingerprint, reading.fingerprint + "true");

    // Asked again: from memory, with the reading's one command.
    rig.forgetCommands();
    EXPECT_EQ(rig.stacks.stackFacts(rig.worktree()), facts);
    EXPECT_EQ(rig.gitWords().size(), 1u);
}

TEST_F(StackFactsTest, PersistedFactsAnswerAfterANewCacheWhileTheSigningRequirementHolds) {
    auto facts = rig.stacks.stackFacts(rig.worktree());

    rig.stacks.cache = std::make_shared<StackCache>(); // as after a restart
    rig.forgetCommands();
    EXPECT_EQ(rig.stacks.stackFacts(rig.worktree()), facts);
    EXPECT_FALSE(rulesRan());
    EXPECT_EQ(rig.stacks.cache->factEntries().at(rig.path).facts, facts);

    // The other requirement computes again, then is what is kept.
    rig.stacks.cache = std::make_shared<StackCache>();
    rig.defaults->set("requireSignedCommits", false);
    rig.forgetCommands();
    auto unsignedAllowed = rig.stacks.stackFacts(rig.worktree());
    EXPECT_TRUE(rulesRan());
    EXPECT_TRUE(unsignedAllowed.unsigned_.empty());
    EXPECT_EQ(unsignedAllowed.unpushed, facts.unpushed);
    EXPECT_TRUE(rig.stacks.cache->factEntries().at(rig.path).fingerprint.ends_with("#remote-basefalse"));
    EXPECT_FALSE(rig.stacks.store.load().stackFacts.at(rig.path).requiresSigning);
}

TEST_F(StackFactsTest, AnyChangeOfTheRepositoryComputesAgain) {
    rig.stacks.stackFacts(rig.worktree());
    rig.git({"push", "-q", "origin", "B"});
    auto facts = rig.stacks.stackFacts(rig.worktree());
    EXPECT_EQ(facts.unpushed, (Names{"C"}));
}

TEST(StackFactsRules, TheBottomBranchSitsOnOriginsBaseWhenThereIsOne) {
    StackRig rig;
    rig.branch("Y", "origin/main");
    rig.checkout("main");
    rig.commit("main"); // local main moves on, origin's does not
    BranchStack stack{"main", {"Y"}, "Y", std::nullopt};
    EXPECT_TRUE(rig.stacks.outOfPlace(stack, rig.path).empty());
    rig.git({"update-ref", "-d", "refs/remotes/origin/main"});
    EXPECT_EQ(rig.stacks.outOfPlace(stack, rig.path), (Names{"Y"}));

    stack.base = std::nullopt; // no base: nothing is out of place
    EXPECT_TRUE(rig.stacks.outOfPlace(stack, rig.path).empty());
    // A branch that does not resolve cannot be checked, and counts against itself.
    EXPECT_EQ(rig.stacks.outOfPlace(BranchStack{"main", {"Y", "gone"}, "Y", std::nullopt}, rig.path),
              (Names{"Y", "gone"}));
}

TEST(StackFactsRules, UnpushedComparesWithTheForksTrackingBranch) {
    StackRig rig;
    rig.branch("mine", "main");
    rig.branch("forked", "mine");
    rig.git({"update-ref", "refs/remotes/alice/forked", "forked"});
    rig.git({"update-ref", "refs/remotes/origin/mine", "mine"});
    BranchStack stack{"main", {"mine", "forked"}, "forked", std::nullopt};
    EXPECT_EQ(rig.stacks.unpushed(stack, rig.path), (Names{"forked"}));
    rig.stacks.forkRemote = [](const std::string&, const std::string& branch) -> std::optional<ForkRemote> {
        if (branch == "forked")
            return ForkRemote{"alice", "alice"};
        return std::nullopt;
    };
    EXPECT_TRUE(rig.stacks.unpushed(stack, rig.path).empty());
}

} // namespace
} // namespace corvanta
