/*
 * Drives the review model against the rig's service and worktree, and compares what the model
 * shows with what the service has stored. ModelRig prepares the reviewer's answer first; each test
 * then starts a run and changes the worktree, the commit or the stored state around it. Stored
 * state can lag behind the model, so the tests process events until the two agree.
 */
#include "CorvantaDataTests/LocalReviews/LocalReviewRig.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/LocalReviews/LocalReviewStore.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::await;
using testing::LocalReviewRig;
using testing::processEventsUntil;
using testing::writeFile;

// A model of the rig's worktree over the real service; the reviewer stand-in finds one thing on README:2.
struct ModelRig {
    LocalReviewRig rig;
    ModelRig() {
        testing::application();
        rig.reviewerAnswers(LocalReviewRig::answer(
            AgentKind::codexCLI, Json::array({LocalReviewRig::finding("README", 2, "World")})));
    }
    std::optional<LocalReview> stored() const { return rig.service.localReview(rig.worktree); }
};

TEST(LocalReviewModelServiceTest, ARunIsStoredAndAnEditDuringItMarksTheResultOutdated) {
    ModelRig world;
    auto& rig = world.rig;
    // A reviewer during whose run the worktree changes.
    auto tools = rig.fixture.sandbox / "tools";
    std::filesystem::create_directories(tools);
    // The script edits README while the run is under way, reads its input to the end, and only
    // then prints the prepared answer. The edit therefore falls between the start of the run and
    // its result.
    writeFile(tools + "/codex", "#!/bin/sh\necho 'edited meanwhile' >> '" + rig.worktree +
                                    "/README'\ncat > /dev/null\ncat \"$CORVANTA_FAKE_AGENT_OUTPUT\"\n");
    // The script is run as a program, so it needs its execute bits.
    chmod((tools + "/codex").c_str(), 0755);
    // Must be set before the run starts, so that this script is the codex that gets found.
    rig.service.hostToolFolders = {tools};
    rig.defaults->set("reviewAgent", UserDefaults::Value("codex"));

    LocalReviewStore store(rig.service);
    auto& model = store.model(rig.worktree);
    EXPECT_EQ(&store.model(rig.worktree), &model);
    await(model.start(LocalReviewRig::files(), ""));

    ASSERT_TRUE(model.review());
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.review()->threads.size(), 1u);
    EXPECT_TRUE(model.isOutdated());
    EXPECT_FALSE(model.canPrepare());
    // The awaited run does not promise that the review is stored yet, so this polls for it.
    EXPECT_TRUE(processEventsUntil([&] { return world.stored() == model.review(); }));
    EXPECT_TRUE(rig.leftInReviews().empty());
    // The diff on screen being the reviewed one does not clear a recorded change of the worktree.
    model.update(LocalReviewRig::files());
    EXPECT_TRUE(model.isOutdated());
}

TEST(LocalReviewModelServiceTest, PrepareRefusesOnceTheReviewedChangesWereCommitted) {
    ModelRig world;
    auto& rig = world.rig;
    LocalReviewModel model(rig.service, rig.worktree);
    await(model.start(LocalReviewRig::files(), ""));
    ASSERT_TRUE(model.canPrepare()) << model.error().value_or("");

    // Committing moves HEAD but leaves the reader below returning the reviewed diff. The refusal
    // can then come only from the changed revision, not from a different diff.
    rig.fixture.sandbox.git(rig.worktree, {"commit", "-q", "-am", "World"});
    auto files = []() -> QCoro::Task<std::vector<DiffFile>> { co_return LocalReviewRig::files(); };
    EXPECT_FALSE(await(model.prepare(std::nullopt, files)));
    EXPECT_TRUE(model.isOutdated());
    EXPECT_EQ(model.prompt(), "");
}

TEST(LocalReviewModelServiceTest, ResolvingAFindingKeepsTheRunAndTheAutomationsCollection) {
    ModelRig world;
    auto& rig = world.rig;
    LocalReviewModel model(rig.service, rig.worktree);
    await(model.start(LocalReviewRig::files(), ""));
    ASSERT_TRUE(processEventsUntil([&] { return world.stored() == model.review(); }));
    // The collection is added after the run was stored, so the toggle below meets an entry that it
    // must leave in place.
    rig.fixture.store.updatePersisting([&](AppMetadata& state) {
        PullRequestAutomation automation(rig.repository, 0, "local:" + rig.worktree);
        automation.localWorktreePath = rig.worktree;
        automation.collection = LocalFeedbackCollection{"C", "r", "codex", false, std::nullopt, std::nullopt};
        state.pullRequestAutomation["local:" + rig.worktree] = automation;
    });

    model.toggleResolved("R1");
    // Nothing may be stored at the moment of a poll, so the optional is tested before its threads
    // are read.
    EXPECT_TRUE(
        processEventsUntil([&] { return world.stored() && world.stored()->threads.at(0).isResolved; }));
    // An unchanged run ID shows that the toggle edited the stored review and did not put another
    // run in its place.
    EXPECT_EQ(world.stored()->runID, model.review()->runID);
    EXPECT_TRUE(rig.fixture.store.load().pullRequestAutomation.at("local:" + rig.worktree).collection);
}

} // namespace
} // namespace corvanta
