/*
 * Runs collapsingTwins on hand-made candidate lists, checking how it orders branches and which of
 * several branches on one tip commit it keeps. The helper collapse builds fresh Stacks over a
 * scripted git for each call, so no state passes from one check to the next. The published refs
 * decide which rev-parse questions succeed, and asked brings back the commands that were run.
 */
#include "CorvantaDataTests/Stacks/StackTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::ScriptedRunner;
using Names = std::vector<std::string>;
using Words = std::vector<std::string>;

// Collapses twins over a git whose only remote-tracking refs are `published`.
Names collapse(const std::vector<StackCandidate>& candidates, const std::string& checkedOut,
               const std::set<std::string>& published, Stacks::ForkLookup forks = {},
               std::vector<Words>* asked = nullptr) {
    auto runner = std::make_shared<ScriptedRunner>([published](const Words& words) {
        // The size test comes first so that words[3] exists. Anything but a rev-parse of a
        // published ref exits with 1, which stands for an absent ref.
        bool found = words.size() == 4 && words[0] == "rev-parse" && published.contains(words[3]);
        return found ? testing::succeeded("") : ProcessResult{1, "", "", false};
    });
    Stacks stacks{GitClient(runner, [] { return true; }),
                  MetadataStore("/nonexistent/state.json"),
                  nullptr,
                  std::move(forks),
                  {},
                  std::make_shared<StackCache>()};
    auto result = stacks.collapsingTwins(candidates, checkedOut, "/w");
    if (asked)
        *asked = runner->seen();
    return result;
}

TEST(StackOrderTests, OrderIsForkDepthThenTipDepth) {
    std::vector<StackCandidate> candidates{
        {"C", 3, 4, "x", "c"}, {"X", 3, 3, "x", "x"}, {"A", 1, 1, "a", "a"}, {"B", 2, 2, "b", "b"}};
    // X and C tie at fork depth 3, so their tip depths, 3 and 4, put X first.
    EXPECT_EQ(collapse(candidates, "X", {}), (Names{"A", "B", "X", "C"}));
    EXPECT_TRUE(collapse({}, "X", {}).empty());
}

TEST(StackOrderTests, TwinsNeitherPublishedNorCheckedOutKeepTheFirstListed) {
    // git lists twins (one commit, one date) by name; the listing position decides, not the name.
    std::vector<StackCandidate> candidates{
        {"A", 1, 1, "a", "a"}, {"zeta", 2, 2, "t", "t"}, {"alpha", 2, 2, "t", "t"}};
    EXPECT_EQ(collapse(candidates, "X", {}), (Names{"A", "zeta"}));
    // A published twin wins over one listed earlier: alpha replaces zeta.
    EXPECT_EQ(collapse(candidates, "X", {"refs/remotes/origin/alpha"}), (Names{"A", "alpha"}));
}

TEST(StackOrderTests, ListingPositionsCompareAsNumbers) {
    // Twins at positions 9 and 10: unpadded, "10" would sort before "9".
    std::vector<StackCandidate> candidates;
    // b0 to b8 take positions 0 to 8 with distinct tips, so none of them collapses. Nine of them
    // plus one of the two twins make the ten expected below.
    for (int i = 0; i < 9; ++i)
        candidates.push_back(
            {"b" + std::to_string(i), i + 1, i + 1, "c" + std::to_string(i), "c" + std::to_string(i)});
    candidates.push_back({"nine", 20, 20, "t", "t"});
    candidates.push_back({"ten", 20, 20, "t", "t"});
    auto kept = collapse(candidates, "X", {});
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_EQ(kept.back(), "nine");
}

TEST(StackOrderTests, ABranchPushingToAForkIsPublishedByTheForksTrackingRef) {
    auto forks = [](const std::string& path, const std::string& branch) -> std::optional<ForkRemote> {
        EXPECT_EQ(path, "/w");
        // The two values differ so that the expected ref shows which one is used: the second,
        // alice-2.
        if (branch == "forked")
            return ForkRemote{"alice", "alice-2"};
        return std::nullopt;
    };
    std::vector<StackCandidate> candidates{{"plain", 2, 2, "t", "t"}, {"forked", 2, 2, "t", "t"}};
    std::vector<Words> asked;
    // The branch plain is both checked out and listed first, yet the published twin wins.
    EXPECT_EQ(collapse(candidates, "plain", {"refs/remotes/alice-2/forked"}, forks, &asked),
              (Names{"forked"}));
    EXPECT_EQ(asked,
              (std::vector<Words>{{"rev-parse", "--verify", "--quiet", "refs/remotes/origin/plain"},
                                  {"rev-parse", "--verify", "--quiet", "refs/remotes/alice-2/forked"}}));
    // Published on origin under its name does not count for a branch that pushes to a fork.
    EXPECT_EQ(collapse(candidates, "plain", {"refs/remotes/origin/forked"}, forks), (Names{"plain"}));
}

} // namespace
} // namespace corvanta
