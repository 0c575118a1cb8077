/*
 * Checks what a model may still do once its last outside owner lets go, and that conversations
 * which cannot be read come back as an empty list. A running operation holds the model until it
 * ends, while an idle model dies at once without touching the store or gh.
 */
#include "PRFeatureTests/Support/PullRequestsRig.h"
#include "TestSupport/Eventually.h"

namespace corvanta::testing {
namespace {

// The merge-queue capability query of the repository, as the store sends it through gh.
const std::vector<std::string> capabilityQuery{"api", "graphql", "--cache", "24h", "-f",
                                               "*",   "-f",      "*",       "-f",  "*"};

TEST(PullRequestsModelLifetime, AModelDroppedWhileAnOperationAwaitsLivesUntilItEnds) {
    PullRequestsRig rig;
    rig.sandbox.git(rig.repository.path, {"remote", "add", "origin", "https://github.com/acme/widgets.git"});
    rig.sandbox.record(rig.repository.path); // as the user recorded it
    auto release = rig.gh.scratch() / "release";
    rig.gh.answerAfter(release, capabilityQuery, R"({"data":{"repository":{"mergeQueue":{"id":"MQ_1"}}}})");

    auto model = rig.model();
    std::weak_ptr<PullRequestsModel> watched = model;
    bool learnedQueue = false;
    QObject::connect(model.get(), &PullRequestsModel::hasMergeQueueChanged, [&] { learnedQueue = true; });

    auto loading = model->loadMergeQueue();
    model.reset(); // the tab replaced it
    // Waits until gh has been started, so the check below looks at a model in the middle of its
    // operation.
    ASSERT_TRUE(eventually([&] { return !rig.ghRuns().empty(); }));
    EXPECT_FALSE(watched.expired());

    writeFile(release.string(), "");
    await(std::move(loading));
    EXPECT_TRUE(learnedQueue);
    EXPECT_TRUE(watched.expired());
}

TEST(PullRequestsModelLifetime, ReleasingAnIdleModelCancelsAndWritesNothing) {
    PullRequestsRig rig;
    auto before = rig.store.load();
    // The returned pointer is a temporary, so the model is released at the end of this statement.
    std::weak_ptr<PullRequestsModel> watched = rig.model();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(rig.store.load(), before);
    EXPECT_TRUE(rig.ghRuns().empty());
}

// No answer is prepared for gh, so the request is made and fails, and the caller gets no threads
// instead of an exception.
TEST(PullRequestsModelLifetime, UnreadableConversationsGiveNoThreads) {
    PullRequestsRig rig;
    rig.recordOrigin();
    PullRequestStore store(rig.gh.client(), rig.store, [] { return false; });
    EXPECT_TRUE(await(PullRequestsModel::threads(5, store, rig.repository)).empty());
    EXPECT_FALSE(rig.ghRuns().empty());
}

} // namespace
} // namespace corvanta::testing
