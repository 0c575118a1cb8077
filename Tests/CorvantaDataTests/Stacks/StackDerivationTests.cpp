#include "CorvantaDataTests/Stacks/StackTestSupport.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::StackRig;
using Names = std::vector<std::string>;

// Every command of the reading of a worktree whose branch and default base are already known.
const Names refListing = {"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads/",
                          "refs/remotes/"};

TEST(StackDerivationTests, LinearChainIsDerivedBottomToTop) {
    StackRig rig;
    rig.branch("A", "main");
    rig.branch("B", "A");
    rig.branch("X", "B");
    rig.branch("C", "X");
    rig.checkout("X");
    EXPECT_EQ(rig.derive(), (BranchStack{"main", {"A", "B", "X", "C"}, "X", std::nullopt}));

    // The same chain seen from its top and from its bottom.
    rig.checkout("C");
    EXPECT_EQ(rig.derive().branches, (Names{"A", "B", "X", "C"}));
    rig.checkout("A");
    EXPECT_EQ(rig.derive().branches, (Names{"A", "B", "X", "C"}));
}

TEST(StackDerivationTests, CandidatesAreMeasuredAgainstTheBaseRef) {
    StackRig rig;
    auto a = rig.branch("A", "main", 2);
    auto x = rig.branch("X", "A");
    auto c = rig.branch("C", "X", 3);
    rig.checkout("X");
    auto reading = rig.stacks.stackReading(rig.worktree());
    auto candidates = rig.stacks.relatedCandidates(reading, "main", "origin/main");
    EXPECT_EQ(candidates,
              (std::vector<StackCandidate>{{"A", 2, 2, a, a}, {"X", 3, 3, x, x}, {"C", 3, 6, x, c}}));
}

TEST(StackDerivationTests, BranchesThatShareNothingBeyondTheBaseAreLeftOut) {
    StackRig rig;
    rig.branch("sibling", "main");
    rig.branch("X", "main");
    rig.branch("above", "X");
    rig.git({"branch", "stale", "main"}); // no commits of its own
    rig.checkout("X");
    EXPECT_EQ(rig.derive().branches, (Names{"X", "above"}));

    // Main checked out with base origin/main: main itself is never a candidate.
    rig.checkout("main");
    EXPECT_EQ(rig.derive(), (BranchStack{"main", {}, "main", std::nullopt}));

    // A branch without commits beyond the base stands alone, and so does every other branch.
    rig.git({"checkout", "-q", "-b", "fresh", "main"});
    EXPECT_EQ(rig.derive(), (BranchStack{"main", {"fresh"}, "fresh", std::nullopt}));
}

TEST(StackDerivationTests, ExcludedBranchesAreLeftOutButNeverTheCheckedOutOne) {
    StackRig rig;
    rig.branch("A", "main");
    rig.branch("X", "A");
    rig.branch("C", "X");
    rig.checkout("X");
    rig.stacks.setStackExclusion("A", true, rig.path);
    rig.stacks.setStackExclusion("X", true, rig.path);
    EXPECT_EQ(rig.derive().branches, (Names{"X", "C"}));
    rig.stacks.setStackExclusion("A", false, rig.path);
    EXPECT_EQ(rig.derive().branches, (Names{"A", "X", "C"}));
}

TEST(StackDerivationTests, TwinsOfTheCheckedOutBranchKeepOneInRankOrder) {
    // X (checked out) and a twin at the same commit, listed after X ("Y") or before it ("B").
    struct Case {
        std::string twin;
        Names published;
        std::string kept;
    };
    for (const auto& [twin, published, kept] : std::vector<Case>{{"Y", {"Y"}, "Y"},
                                                                 {"B", {"B"}, "B"},
                                                                 {"Y", {"X", "Y"}, "X"},
                                                                 {"B", {"X", "B"}, "X"},
                                                                 {"Y", {}, "X"},
                                                                 {"B", {}, "X"}}) {
        StackRig rig;
        rig.branch("A", "main");
        rig.branch("X", "A");
        rig.git({"branch", twin, "X"});
        for (const auto& branch : published)
            rig.git({"update-ref", "refs/remotes/origin/" + branch, branch});
        // A twin that replaces the checked-out branch is shown as checked out.
        EXPECT_EQ(rig.derive(), (BranchStack{"main", {"A", kept}, kept, std::nullopt}))
            << twin << " " << kept;
    }
}

TEST(StackDerivationTests, WithoutABaseRefTheCheckedOutBranchStandsAloneAndNoCacheIsTouched) {
    testing::GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    sandbox.git(repository.path, {"branch", "-m", "trunk"});
    sandbox.git(repository.path, {"checkout", "-q", "-b", "feature"});
    sandbox.commitFile(repository.path, "f.txt", "f\n", "Feature");
    testing::RecordedClient recorded;
    auto cache = std::make_shared<StackCache>();
    Stacks stacks{recorded.client, MetadataStore(sandbox / "state.json"), nullptr, {}, {}, cache};
    Worktree worktree{"repo", repository.path, "feature", repository.path};
    EXPECT_EQ(stacks.stack(worktree), (BranchStack{std::nullopt, {"feature"}, "feature", std::nullopt}));
    EXPECT_TRUE(cache->entries().empty());

    stacks.forkRemote = [](const std::string&, const std::string&) { return ForkRemote{"alice", "alice"}; };
    EXPECT_EQ(stacks.stack(worktree).stackingBlocker, Stacks::acrossForks);
}

TEST(StackDerivationTests, BaseNameDropsOneKnownPrefix) {
    StackRig rig;
    rig.branch("X", "main");
    auto reading = rig.stacks.stackReading(rig.worktree());
    struct Case {
        std::string baseRef, base;
    };
    for (const auto& [baseRef, base] : std::vector<Case>{{"origin/main", "main"},
                                                         {"refs/remotes/origin/main", "main"},
                                                         {"refs/heads/main", "main"},
                                                         {"upstream/main", "upstream/main"},
                                                         {"main", "main"}}) {
        reading.baseRef = baseRef;
        reading.fingerprint = baseRef; // a fresh cache key per case
        EXPECT_EQ(rig.stacks.stack(reading).base, base) << baseRef;
    }
}

TEST(StackDerivationTests, SecondLookupIsAnsweredFromMemoryWithTheReadingsCommandsOnly) {
    StackRig rig;
    rig.branch("A", "main");
    rig.branch("X", "A");
    auto first = rig.derive();
    rig.forgetCommands();
    EXPECT_EQ(rig.derive(), first);
    EXPECT_EQ(rig.gitWords(), std::vector<Names>{refListing});

    // Any moved ref derives again.
    rig.commit("X");
    rig.forgetCommands();
    rig.derive();
    EXPECT_GT(rig.gitWords().size(), 1u);
}

TEST(StackDerivationTests, PersistedFactsAnswerWhenTheirFingerprintMatchesExactly) {
    StackRig rig;
    rig.branch("X", "main");
    auto reading = rig.stacks.stackReading(rig.worktree());
    BranchStack remembered{"main", {"persisted"}, "persisted", std::nullopt};
    auto persist = [&](const std::string& fingerprint) {
        rig.stacks.store.updatePersisting([&](AppMetadata& record) {
            // Saved with the other signing requirement: the stack does not depend on it.
            record.stackFacts[rig.path] =
                CachedStackFacts{fingerprint, true, {remembered, {}, {}, {}}, Date::now()};
        });
    };

    persist(reading.fingerprint + "x");
    rig.forgetCommands();
    EXPECT_EQ(rig.stacks.stack(reading).branches, (Names{"X"}));
    EXPECT_FALSE(rig.gitWords().empty());

    persist(reading.fingerprint);
    rig.stacks.cache = std::make_shared<StackCache>(); // as after a restart
    rig.forgetCommands();
    EXPECT_EQ(rig.stacks.stack(reading), remembered);
    EXPECT_TRUE(rig.gitWords().empty());
    EXPECT_EQ(rig.stacks.cache->stack(rig.path, reading.fingerprint), remembered);

    // A memory entry one character off is ignored too.
    rig.stacks.cache->remember(BranchStack{"main", {"memory"}, "memory", std::nullopt}, rig.path,
                               reading.fingerprint.substr(1));
    EXPECT_EQ(rig.stacks.stack(reading), remembered);
}

TEST(StackDerivationTests, EachCacheDecisionIsLogged) {
    StackRig rig;
    rig.branch("X", "main");
    auto logs = rig.sandbox / "logs";
    setenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY", logs.c_str(), 1);
    setenv("CORVANTA_PERFORMANCE_LOG", "1", 1);
    PerformanceLog::setEnabled(false); // drops the remembered answer
    rig.derive();
    rig.derive();
    Worktree noBase{"none", rig.sandbox / "elsewhere", "x", rig.sandbox / "elsewhere"};
    rig.stacks.stack(noBase);
    PerformanceLog::waitUntilWritten();
    unsetenv("CORVANTA_PERFORMANCE_LOG");
    unsetenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY");
    PerformanceLog::setEnabled(false);

    // The stack lines, each as its kind and label: the no-base path records none.
    auto log = testing::readFile(logs + "/performance.log");
    Names decisions;
    for (const auto& line : GitClient::lines(log)) {
        if (line.find("\tstack#") == std::string::npos)
            continue;
        auto kind = line.substr(line.find('\t') + 1);
        decisions.push_back(kind.substr(0, kind.find('\t')) + " " + line.substr(line.rfind('\t') + 1));
    }
    EXPECT_EQ(decisions, (Names{"cache-miss stack#" + rig.path, "cache-hit stack#" + rig.path})) << log;
}

TEST(StackDerivationTests, SideBranchCreatedFromAnotherCandidateIsAnotherLine) {
    // A gets a second commit after the side branch left it, so the three never meet at one commit
    // and only the side branch's reflog tells it apart.
    struct Case {
        std::string createdFrom; // what the side branch's reflog names
        Names branches;
    };
    for (const auto& [createdFrom, branches] :
         std::vector<Case>{{"refs/heads/A", {"A", "X"}}, {"A@{0}", {"side", "A", "X"}}}) {
        StackRig rig;
        rig.branch("A", "main");
        rig.git({"branch", "side", createdFrom});
        rig.commit("A");
        rig.branch("X", "A");
        rig.checkout("side");
        rig.commit("side");
        rig.checkout("X");
        EXPECT_EQ(rig.derive().branches, branches) << createdFrom;
    }
}

TEST(StackDerivationTests, TheBranchTheCheckedOutOneWasCreatedFromStaysAfterMovingOn) {
    StackRig rig;
    rig.branch("P", "main");
    rig.git({"branch", "X", "refs/heads/P"});
    rig.commit("P"); // P moves on past where X left it
    rig.checkout("X");
    rig.commit("X");
    EXPECT_EQ(rig.derive().branches, (Names{"P", "X"}));
}

TEST(StackDerivationTests, SiblingAtTheTipOfALowerBranchIsDroppedPastTheFork) {
    StackRig rig;
    rig.branch("A", "main");
    rig.branch("X", "A");
    rig.branch("O", "A"); // reflog names HEAD, not a candidate: only the second pass drops it
    rig.checkout("X");
    EXPECT_EQ(rig.derive().branches, (Names{"A", "X"}));
    rig.checkout("O");
    EXPECT_EQ(rig.derive().branches, (Names{"A", "O"}));
}

} // namespace
} // namespace corvanta
