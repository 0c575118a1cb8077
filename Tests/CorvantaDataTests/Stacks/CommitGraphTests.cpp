// Stack derivations take branch tips from the reading's ref listing and ask git about commit ids,
// remembering the answers per repository: a derivation after a ref moved asks only about what moved.

#include "CorvantaDataTests/Stacks/StackTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using Names = std::vector<std::string>;
using testing::StackRig;

const std::string idA(40, 'a');
const std::string idB(40, 'b');
const std::string idC(64, 'c');

TEST(CommitGraphTests, RefsOfAListingKeepOnlyWellFormedLines) {
    struct Case {
        std::string listing;
        std::map<std::string, std::string> refs;
    };
    const std::vector<Case> cases{
        {"", {}},
        {"refs/heads/main " + idA + "\n", {{"refs/heads/main", idA}}},
        {"refs/heads/main " + idA + "\nrefs/remotes/origin/main " + idC,
         {{"refs/heads/main", idA}, {"refs/remotes/origin/main", idC}}},
        {"refs/heads/short abc123\n", {}},                       // not a whole id
        {"refs/heads/upper " + std::string(40, 'A') + "\n", {}}, // not as git prints ids
        {idA + "\n", {}},                                        // no ref name
        {" " + idA + "\n", {}},                                  // an empty ref name
        {"refs/heads/a " + idB + "\nnonsense\nrefs/heads/b " + idA,
         {{"refs/heads/a", idB}, {"refs/heads/b", idA}}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(StackReading::refsOf(entry.listing), entry.refs) << entry.listing;
}

TEST(CommitGraphTests, AListedNamePrefersTheLocalBranch) {
    StackReading reading;
    reading.refs = {{"refs/heads/main", idA},
                    {"refs/remotes/main", idB},
                    {"refs/remotes/origin/main", idB},
                    {"refs/heads/topic", idC}};
    EXPECT_EQ(reading.commitOf("main"), idA);
    EXPECT_EQ(reading.commitOf("origin/main"), idB);
    EXPECT_EQ(reading.commitOf("topic"), idC);
    EXPECT_EQ(reading.commitOf("missing"), std::nullopt);
    EXPECT_EQ(reading.commitOf("heads/main"), std::nullopt);
}

TEST(CommitGraphTests, AnswersBelongToTheirRepositoryAndAFullCacheStartsOver) {
    CommitGraphCache cache;
    cache.rememberMergeBase("/r1", idA, idB, idC);
    cache.rememberCommitCount("/r1", idA, idB, 3);
    EXPECT_EQ(cache.mergeBase("/r1", idA, idB), idC);
    EXPECT_EQ(cache.mergeBase("/r2", idA, idB), std::nullopt);
    EXPECT_EQ(cache.commitCount("/r1", idA, idB), 3);
    EXPECT_EQ(cache.commitCount("/r1", idB, idA), std::nullopt); // a count has a direction

    for (std::size_t i = cache.size(); i < CommitGraphCache::capacity; ++i)
        cache.rememberCommitCount("/r1", idA, std::to_string(i), 1);
    EXPECT_EQ(cache.size(), CommitGraphCache::capacity);
    cache.rememberMergeBase("/r1", idB, idA, idC);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.mergeBase("/r1", idA, idB), std::nullopt);
    EXPECT_EQ(cache.mergeBase("/r1", idB, idA), idC);
}

std::vector<Names> asked(const StackRig& rig, const std::string& command) {
    std::vector<Names> found;
    for (const auto& words : rig.gitWords())
        if (!words.empty() && words.front() == command)
            found.push_back(words);
    return found;
}

TEST(CommitGraphTests, ADerivationAfterARefMovedAsksOnlyAboutTheMovedCommit) {
    StackRig rig;
    rig.branch("A", "main");
    rig.branch("other", "main");
    rig.branch("X", "A");
    const auto first = rig.derive();
    ASSERT_EQ(first.branches, (Names{"A", "X"}));

    // Another line moves on: the fingerprint changes, and the stack is derived again.
    rig.checkout("other");
    const auto moved = rig.commit("other");
    rig.checkout("X");
    rig.forgetCommands();
    const auto second = rig.derive();
    EXPECT_EQ(second, first);
    EXPECT_EQ(asked(rig, "merge-base"), (std::vector<Names>{{"merge-base", moved, rig.tip("X")}}));
    EXPECT_TRUE(asked(rig, "rev-list").empty());
    for (const auto& words : asked(rig, "rev-parse")) // whether a branch is published is still asked
        EXPECT_EQ(words.at(1), "--verify") << "tips come from the listing";

    // The same derivation from nothing asks again, and agrees.
    auto fresh = rig.stacks;
    fresh.cache = std::make_shared<StackCache>();
    fresh.graph = std::make_shared<CommitGraphCache>();
    rig.forgetCommands();
    EXPECT_EQ(fresh.stack(rig.worktree()), second);
    EXPECT_GT(asked(rig, "merge-base").size(), 1u);
}

} // namespace
} // namespace corvanta
