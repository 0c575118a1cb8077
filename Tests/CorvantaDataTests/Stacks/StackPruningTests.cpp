/*
 * Exercises the passes that thin out stack candidates by where branches fork from one another and
 * by what their reflogs say. Each test scripts git's answers, calls one pass through
 * ScriptedStacks and compares the branches kept or dropped. Most then read the recorded commands
 * too, because which questions reach git, and in which order, is part of the expected behaviour.
 */
#include "CorvantaDataTests/Stacks/StackTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::ScriptedRunner;
using Names = std::vector<std::string>;
using Words = std::vector<std::string>;

// Stacks over a git that answers from a script, starting nothing.
struct ScriptedStacks {
    // Shared with the git client inside stacks, so a test can read the recorded commands after a
    // call. It must stay declared before stacks: members are initialised in declaration order, and
    // stacks is built from it.
    std::shared_ptr<ScriptedRunner> runner;
    Stacks stacks;

    explicit ScriptedStacks(ScriptedRunner::Script script)
        : runner(std::make_shared<ScriptedRunner>(std::move(script))),
          stacks{GitClient(runner, [] { return true; }),
                 MetadataStore("/nonexistent/state.json"),
                 nullptr,
                 {},
                 {},
                 std::make_shared<StackCache>()} {}
};

// Exit code 1 without output serves both as "no merge base" and as "not an ancestor", the two
// negative answers the passes have to tell from success.
ProcessResult failed() {
    return ProcessResult{1, "", "", false};
}

// Keeps the order of the candidates, so comparing the result checks order as well as membership.
Names names(const std::vector<StackCandidate>& candidates) {
    Names found;
    for (const auto& candidate : candidates)
        found.push_back(candidate.branch);
    return found;
}

TEST(StackPruningTests, TwoCandidatesAskGitNothing) {
    ScriptedStacks scripted([](const Words&) { return failed(); });
    std::vector<StackCandidate> candidates{{"A", 1, 1, "a", "a"}, {"X", 2, 2, "x", "x"}};
    EXPECT_EQ(scripted.stacks.droppingForks(candidates, "X", "/w"), candidates);
    EXPECT_TRUE(scripted.runner->seen().empty());
}

TEST(StackPruningTests, WithoutTheCheckedOutBranchEveryPairIsAskedAndNoneIsExempt) {
    // Three branches meeting pairwise at m; each has commits past it, and none continues past m.
    ScriptedStacks scripted([](const Words& words) {
        // The word count tells the two forms apart: `merge-base P Q` has three words and answers
        // m, while `merge-base --is-ancestor m p` has four and falls through to failure.
        if (words.size() == 3 && words[0] == "merge-base")
            return testing::succeeded("m\n");
        return failed();
    });
    std::vector<StackCandidate> candidates{
        {"P", 1, 2, "p", "p2"}, {"Q", 1, 2, "q", "q2"}, {"R", 1, 2, "r", "r2"}};
    // X is not among the candidates, so no branch is spared and all three go.
    EXPECT_TRUE(scripted.stacks.droppingForks(candidates, "X", "/w").empty());
    auto seen = scripted.runner->seen();
    // An assertion rather than an expectation, since the indexing below needs these elements.
    ASSERT_EQ(seen.size(), 3u + 3u); // three merge bases, three ancestry tests
    EXPECT_EQ(seen[0], (Words{"merge-base", "P", "Q"}));
    EXPECT_EQ(seen[1], (Words{"merge-base", "P", "R"}));
    EXPECT_EQ(seen[2], (Words{"merge-base", "Q", "R"}));
    // The ancestry test asks about p, the commit where P forks, and not about its tip p2.
    EXPECT_EQ(seen[3], (Words{"merge-base", "--is-ancestor", "m", "p"}));
}

TEST(StackPruningTests, MeetsReuseTheForkCommitsOfTheCheckedOutBranch) {
    ScriptedStacks scripted([](const Words& words) {
        // The words must match in candidate order: A is listed before C.
        if (words == Words{"merge-base", "A", "C"})
            return testing::succeeded("a\n");
        return failed(); // A and O have no merge base
    });
    // X is checked out, so its meets need no merge base: they are the other branch's own fork
    // commit, a for A, x for C and z for O.
    std::vector<StackCandidate> candidates{
        {"A", 1, 1, "a", "a"}, {"X", 2, 2, "x", "x"}, {"C", 2, 3, "x", "c"}, {"O", 0, 1, "z", "o"}};
    auto met = scripted.stacks.meets(candidates, "X", "/w");
    // A failed merge base leaves the pair out instead of storing an empty commit, so A–O and C–O
    // are missing.
    EXPECT_EQ(met,
              (Stacks::Meets{{{"A", "X"}, "a"}, {{"A", "C"}, "a"}, {{"X", "C"}, "x"}, {{"X", "O"}, "z"}}));
    EXPECT_EQ(scripted.runner->seen().size(), 3u); // A–C, A–O, C–O
}

TEST(StackPruningTests, PastForkDropsWhatLeavesTheCheckedOutLine) {
    const Stacks::Meets allAtM{{{"A", "B"}, "m"}, {{"A", "C"}, "m"}, {{"B", "C"}, "m"}};
    // One row of the table: a triple with its meets, the branches pastFork should drop, and the
    // fork commits it should ask about, in order.
    struct Case {
        std::string name;
        Stacks::Meets meets;
        std::vector<StackCandidate> triple;
        Names dropped;
        Names ancestryTests; // fork commits asked about
    };
    // Something is dropped only in the rows where all three pairs meet at m and at least two
    // branches have a tip other than m. In the last row A forks from the checked-out line at up,
    // which lies beyond m, so A stays, while C forks at down, which does not, and goes.
    const std::vector<Case> cases{
        {"a pair without a meet",
         {{{"A", "B"}, "m"}, {{"A", "C"}, "m"}},
         {{"A", 1, 1, "m", "m"}, {"B", 1, 2, "m", "b"}, {"C", 1, 2, "m", "c"}},
         {},
         {}},
        {"meets that differ",
         {{{"A", "B"}, "m"}, {{"A", "C"}, "m"}, {{"B", "C"}, "n"}},
         {{"A", 1, 1, "m", "m"}, {"B", 1, 2, "m", "b"}, {"C", 1, 2, "m", "c"}},
         {},
         {}},
        {"one branch past the fork",
         allAtM,
         {{"A", 1, 1, "m", "m"}, {"B", 1, 1, "m", "m"}, {"C", 1, 2, "m", "c"}},
         {},
         {}},
        {"leaving at the fork",
         allAtM,
         {{"A", 1, 1, "m", "m"}, {"B", 1, 2, "m", "b"}, {"C", 1, 2, "m", "c"}},
         {"C"},
         {}},
        {"continuing beyond the fork",
         allAtM,
         {{"A", 1, 2, "up", "a2"}, {"B", 1, 2, "b1", "b"}, {"C", 1, 2, "down", "c"}},
         {"C"},
         {"up", "down"}},
    };
    // B is the checked-out branch: never asked about, never dropped. Only "up" lies beyond m.
    for (const auto& test : cases) {
        // Built anew for each row, so the commands seen belong to that row alone. The last word is
        // the commit asked about.
        ScriptedStacks scripted(
            [](const Words& words) { return words.back() == "up" ? testing::succeeded("") : failed(); });
        EXPECT_EQ(scripted.stacks.pastFork(test.triple, test.meets, "B", "/w"), test.dropped) << test.name;
        Names asked;
        for (const auto& words : scripted.runner->seen()) {
            // Splits off the last word, the commit asked about; what remains must be the same
            // question with m as the ancestor.
            EXPECT_EQ((Words{words.begin(), words.end() - 1}), (Words{"merge-base", "--is-ancestor", "m"}));
            asked.push_back(words.back());
        }
        EXPECT_EQ(asked, test.ancestryTests) << test.name;
    }
}

TEST(StackPruningTests, OtherLinesNeedAReflogNamingACandidate) {
    // X was created from P; O1 from candidate A, O2 from a branch that is no candidate, O3 from HEAD.
    ScriptedStacks scripted([](const Words& words) {
        if (words[0] != "reflog")
            return failed();
        // The ref is the fourth word of the reflog command, which the checks on the asked refs
        // below rely on too.
        const auto& ref = words[3];
        // Git lists a reflog newest first, so the creation entry comes after the commit entry and
        // has to be found past it.
        if (ref == "refs/heads/X")
            return testing::succeeded("commit: x\nbranch: Created from refs/heads/P\n");
        if (ref == "refs/heads/O1")
            return testing::succeeded("commit: o\nbranch: Created from refs/heads/A\n");
        if (ref == "refs/heads/O2")
            return testing::succeeded("branch: Created from refs/heads/elsewhere\n");
        return testing::succeeded("branch: Created from HEAD\n");
    });
    std::vector<StackCandidate> candidates{
        {"A", 1, 1, "a", "a"},   {"P", 1, 2, "p", "p2"},  {"X", 2, 2, "x", "x"}, {"O1", 1, 2, "a", "o1"},
        {"O2", 1, 2, "a", "o2"}, {"O3", 1, 2, "a", "o3"}, {"C", 2, 3, "x", "c"}};
    // O1 alone goes. O2 stays because elsewhere is not a candidate, and O3 because HEAD names no
    // branch.
    EXPECT_EQ(names(scripted.stacks.droppingOtherLines(candidates, "X", "/w")),
              (Names{"A", "P", "X", "O2", "O3", "C"}));
    Names asked;
    for (const auto& words : scripted.runner->seen())
        asked.push_back(words[3]);
    // No reflog is read for A, whose tip is its fork commit, for P, which X's reflog names, or for
    // C, which forks at X's own tip.
    EXPECT_EQ(asked, (Names{"refs/heads/X", "refs/heads/O1", "refs/heads/O2", "refs/heads/O3"}));

    // Without the checked-out branch among them the pass changes nothing and asks nothing.
    ScriptedStacks silent([](const Words&) { return failed(); });
    // Position 2 is X, so this depends on the order of the list above.
    candidates.erase(candidates.begin() + 2);
    EXPECT_EQ(silent.stacks.droppingOtherLines(candidates, "X", "/w"), candidates);
    EXPECT_TRUE(silent.runner->seen().empty());
}

} // namespace
} // namespace corvanta
