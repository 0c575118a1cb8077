/*
 * Checks what outlives a single run: the stored review and its effect on the automations' feedback
 * collections, the choice of the reviewer, and the revision that tells whether a worktree has
 * changed. Data goes in through the rig's service, metadata store or worktree and is read back
 * from there. Saving a review compares its run id with the stored one, and that decides whether
 * finished collections are dropped.
 */
#include "CorvantaDataTests/LocalReviews/LocalReviewRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::LocalReviewRig;
using testing::writeFile;

// Only the pending flag matters to the test. The other values are fillers, because it asks just
// whether a collection is still there.
LocalFeedbackCollection collection(bool pending) {
    return LocalFeedbackCollection{"C-1", "rev", "claude", pending, std::nullopt, std::nullopt};
}

TEST(LocalReviewStorageTest, ANewRunDropsOnlyTheFinishedCollectionsOfTheWorktreesAutomations) {
    LocalReviewRig rig;
    const std::string other = rig.shared + "/worktrees/app/other";
    struct Record {
        std::string key;
        std::optional<std::string> feedbackPath;
        std::optional<std::string> localPath;
        bool pending;
        bool keptOnNewRun;
    };
    // A collection goes when it is finished and either of the two paths names the reviewed
    // worktree. "local pending" matches by its local path but stays because it is pending, and the
    // last record is finished but belongs to another worktree.
    const std::vector<Record> records = {
        {"feedback finished", rig.worktree, std::nullopt, false, false},
        {"local finished", std::nullopt, rig.worktree, false, false},
        {"feedback pending", rig.worktree, std::nullopt, true, true},
        {"local pending", other, rig.worktree, true, true},
        {"other worktree finished", other, std::nullopt, false, true},
    };
    // Called before each save, since the first save removes some collections and the second check
    // has to start from the full set.
    auto storeRecords = [&] {
        rig.fixture.store.updatePersisting([&](AppMetadata& state) {
            for (const auto& each : records) {
                PullRequestAutomation automation(rig.repository, 0, each.key);
                automation.feedbackWorktreePath = each.feedbackPath;
                automation.localWorktreePath = each.localPath;
                automation.collection = collection(each.pending);
                state.pullRequestAutomation[each.key] = automation;
            }
        });
    };
    // Uses at(), which throws if the automation itself is gone, so dropping a collection must
    // leave its record in place.
    auto kept = [&](const std::string& key) {
        return rig.fixture.store.load().pullRequestAutomation.at(key).collection.has_value();
    };

    storeRecords();
    // Nothing is stored for the worktree yet, so this save counts as a new run.
    LocalReview first(AgentKind::codexCLI, "snap", "rev", {});
    rig.service.saveLocalReview(first, rig.worktree);
    for (const auto& each : records)
        EXPECT_EQ(kept(each.key), each.keptOnNewRun) << each.key;
    EXPECT_EQ(rig.service.localReview(rig.worktree), first);

    // The same run saved again (a finding toggled) leaves every collection alone.
    storeRecords();
    // The copy keeps the run id while its content changes, which makes it the same run for the
    // service.
    auto toggled = first;
    toggled.commentary = "noted";
    rig.service.saveLocalReview(toggled, rig.worktree);
    for (const auto& each : records)
        EXPECT_TRUE(kept(each.key)) << each.key;
    EXPECT_EQ(rig.service.localReview(rig.worktree), toggled);

    // Run ids count as one run only when both are absent or both equal.
    EXPECT_TRUE(LocalReviewOperations::sameRun(std::nullopt, [] {
        LocalReview review;
        review.runID = std::nullopt;
        return review;
    }()));
    EXPECT_FALSE(LocalReviewOperations::sameRun(std::nullopt, first));
    // Both reviews are built from equal values, so only their run ids can tell them apart.
    EXPECT_FALSE(LocalReviewOperations::sameRun(LocalReview(AgentKind::codexCLI, "snap", "rev", {}), first));
}

TEST(LocalReviewStorageTest, TheReviewerIsTheChosenOneElseTheOtherAgentThanTheWorktreeSession) {
    struct Case {
        std::string name;
        std::optional<std::string> reviewAgent;
        std::optional<std::string> session;
        std::optional<std::string> agentKind;
        AgentKind expected;
    };
    // The order of precedence is a known stored choice, then the opposite of the session's agent,
    // then the opposite of the main agent, and codex when none of these helps. An unknown word is
    // skipped rather than refused: "app-feature" names no agent, so the main agent "codex" decides
    // and claude reviews.
    const std::vector<Case> cases = {
        {"chosen codex beats a codex session", "codex", "app-feature--codex", std::nullopt,
         AgentKind::codexCLI},
        {"chosen claude", "claude", std::nullopt, "claude", AgentKind::claudeCode},
        {"an unknown choice counts as none", "gemini", "app-feature--claude", std::nullopt,
         AgentKind::codexCLI},
        {"a codex session is reviewed by claude", std::nullopt, "app-feature--codex", std::nullopt,
         AgentKind::claudeCode},
        {"a session of no known agent", std::nullopt, "app-feature", "codex", AgentKind::claudeCode},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, AgentKind::codexCLI},
        {"main agent codex", std::nullopt, std::nullopt, "codex", AgentKind::claudeCode},
        {"main agent claude", std::nullopt, std::nullopt, "claude", AgentKind::codexCLI},
        {"main agent unknown", std::nullopt, std::nullopt, "other", AgentKind::codexCLI},
    };
    for (const auto& each : cases) {
        // A new rig for each case, so that a value the case leaves out is really absent.
        LocalReviewRig rig;
        if (each.reviewAgent)
            rig.defaults->set("reviewAgent", UserDefaults::Value(*each.reviewAgent));
        if (each.agentKind)
            rig.defaults->set("agentKind", UserDefaults::Value(*each.agentKind));
        if (each.session)
            rig.fixture.store.updatePersisting(
                [&](AppMetadata& state) { state.sessionsByWorktree[rig.worktree] = *each.session; });
        EXPECT_EQ(rig.service.localReviewer(rig.worktree, *rig.defaults), each.expected) << each.name;
    }
}

TEST(LocalReviewStorageTest, TheRevisionMovesWithHeadAndEveryUncommittedChange) {
    LocalReviewRig rig;
    auto revision = [&] { return rig.service.localReviewRevision(rig.worktree); };
    auto start = revision();
    // Two readings without a change between them have to agree, otherwise the differences below
    // would prove nothing.
    EXPECT_EQ(revision(), start);

    std::vector<std::string> seen{start};
    auto changed = [&](const std::string& what) {
        auto now = revision();
        // Compared with every earlier revision and not just the last, so going back to an old
        // value also fails.
        for (const auto& earlier : seen)
            EXPECT_NE(now, earlier) << what;
        seen.push_back(now);
    };
    writeFile(rig.worktree + "/notes.txt", "one\n");
    changed("an untracked file");
    // The file keeps its name, its length and its untracked state, so a revision built from a list
    // of changed paths would not move here.
    writeFile(rig.worktree + "/notes.txt", "two\n");
    changed("its content");
    rig.fixture.sandbox.git(rig.worktree, {"add", "-A"});
    rig.fixture.sandbox.git(rig.worktree, {"commit", "-q", "-m", "Notes"});
    changed("a commit");
    // Only the message changes and the files stay the same, so the revision has to follow the
    // commit itself and not just its content.
    rig.fixture.sandbox.git(rig.worktree, {"commit", "-q", "--amend", "-m", "Notes, amended"});
    changed("an amend");
}

} // namespace
} // namespace corvanta
