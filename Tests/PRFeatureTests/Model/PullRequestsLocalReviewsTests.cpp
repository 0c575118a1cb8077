/*
 * Covers reviews made locally, which the state record keeps under the path of the worktree they
 * were made in. localReview picks the one that belongs to a pull request, restoreLocalReview links
 * an older review that names no pull request, toggleLocalResolved flips a finding in the record,
 * and copyUnresolvedComments puts open findings on the clipboard after GitHub's threads. The
 * choice depends on the links: repository, branch, address and head repository, or the run that an
 * automation collected. The tests write the record first and then ask the model.
 */
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "PRFeatureTests/Model/PullRequestsTabRig.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvanta::testing {
namespace {

using Rig = PullRequestsTabRig;

// Leaves repository, branch and address unset, so a review made this way is not linked to a pull
// request.
LocalReview review(std::string runID, std::vector<ReviewThread> threads = {}) {
    LocalReview made;
    made.runID = std::move(runID);
    made.threads = std::move(threads);
    return made;
}

// A review linked to the feature branch of the rig's repository.
LocalReview linked(const Rig& rig, std::string runID) {
    auto made = review(std::move(runID));
    made.repositoryPath = rig.repository.path;
    made.branch = "feature";
    return made;
}

// The tab's own worktree comes first, then the other paths in byte order. A review that failed, or
// whose branch or address contradicts the pull request, is passed over. A review without links can
// still be chosen through the automation's record.
TEST(PullRequestsLocalReviews, TheReviewThatBelongsIsChosenInItsOrder) {
    struct Case {
        const char* name;
        std::function<void(const Rig&, AppMetadata&, PullRequestSummary&)> prepare;
        std::optional<std::string> chosen; // the path, "<own>" for the tab's worktree
    };
    const std::vector<Case> cases{
        {"own worktree first",
         [](const Rig& rig, AppMetadata& record, PullRequestSummary&) {
             record.localReviews["/a"] = linked(rig, "a");
             record.localReviews[rig.worktree] = linked(rig, "own");
         },
         "<own>"},
        {"others in byte order",
         [](const Rig& rig, AppMetadata& record, PullRequestSummary&) {
             // Stored in reverse, so insertion order would give the wrong path.
             record.localReviews["/b"] = linked(rig, "b");
             record.localReviews["/a"] = linked(rig, "a");
         },
         "/a"},
        // U+FF21 sorts before U+1F600 as scalars, after it as UTF-16 code units.
        {"unicode scalar order",
         [](const Rig& rig, AppMetadata& record, PullRequestSummary&) {
             // Byte order of UTF-8 agrees with scalar order: 0xEF comes before 0xF0. In UTF-16 the
             // emoji starts with the surrogate 0xD83D, which would put it before 0xFF21.
             record.localReviews["/\xf0\x9f\x98\x80"] = linked(rig, "emoji");
             record.localReviews["/\xef\xbc\xa1"] = linked(rig, "fullwidth");
         },
         "/\xef\xbc\xa1"},
        {"a failed review never belongs",
         [](const Rig& rig, AppMetadata& record, PullRequestSummary&) {
             record.localReviews[rig.worktree] = linked(rig, "own");
             // The failure rules out even the tab's own worktree, which would otherwise win over
             // "/z".
             record.localReviews[rig.worktree].failure = "the reviewer crashed";
             record.localReviews["/z"] = linked(rig, "z");
         },
         "/z"},
        {"another pull request of the branch",
         [](const Rig& rig, AppMetadata& record, PullRequestSummary&) {
             record.localReviews["/a"] = linked(rig, "a");
             // Branch and repository match, but an address that names another pull request
             // outweighs them.
             record.localReviews["/a"].pullRequestURL = "https://github.com/acme/widgets/pull/40";
         },
         std::nullopt},
        {"same pull request address",
         [](const Rig& rig, AppMetadata& record, PullRequestSummary& summary) {
             record.localReviews["/a"] = linked(rig, "a");
             record.localReviews["/a"].pullRequestURL = summary.url;
         },
         "/a"},
        {"fork pull request, review without head repository",
         [](const Rig& rig, AppMetadata& record, PullRequestSummary& summary) {
             record.localReviews["/a"] = linked(rig, "a");
             // A fork can have a branch of the same name, so a review that names no head
             // repository does not match a pull request that names one.
             summary.headRepository = "someone/widgets";
         },
         std::nullopt},
        {"pull request without head repository ignores the review's",
         [](const Rig& rig, AppMetadata& record, PullRequestSummary&) {
             record.localReviews["/a"] = linked(rig, "a");
             // The head repositories are compared just when the pull request names its own; here
             // it does not, so the review still belongs.
             record.localReviews["/a"].headRepository = "someone/widgets";
         },
         "/a"},
        {"another branch",
         [](const Rig& rig, AppMetadata& record, PullRequestSummary&) {
             record.localReviews["/a"] = linked(rig, "a");
             record.localReviews["/a"].branch = "other";
         },
         std::nullopt},
        {"the automation's collected run",
         [](const Rig& rig, AppMetadata& record, PullRequestSummary& summary) {
             record.localReviews["/unlinked"] = review("run-9");
             PullRequestAutomation automation(rig.repository.path, summary.number, summary.url);
             // The automation points to the worktree, and the run ids must agree as well: "run-9"
             // here and in the stored review.
             automation.feedbackWorktreePath = "/unlinked";
             automation.collection.emplace();
             automation.collection->review = review("run-9");
             record.pullRequestAutomation[PullRequestAutomation::key(summary.url)] = automation;
         },
         "/unlinked"},
        {"the automation's record names another run",
         [](const Rig& rig, AppMetadata& record, PullRequestSummary& summary) {
             record.localReviews["/unlinked"] = review("run-9");
             PullRequestAutomation automation(rig.repository.path, summary.number, summary.url);
             automation.feedbackWorktreePath = "/unlinked";
             automation.collection.emplace();
             // The worktree now holds run-9 while the automation collected run-8, so the stored
             // review is not the collected one.
             automation.collection->review = review("run-8");
             record.pullRequestAutomation[PullRequestAutomation::key(summary.url)] = automation;
         },
         std::nullopt},
    };
    for (const auto& each : cases) {
        Rig rig;
        auto summary = listed(41);
        // A case may also change the summary, so this must run before the model is asked about it.
        rig.store.updatePersisting([&](AppMetadata& record) { each.prepare(rig, record, summary); });
        auto model = rig.tab();

        auto found = model->localReview(summary);

        std::optional<std::string> path;
        // The rig's worktree path is not known when the table is written, hence the placeholder.
        if (found)
            path = found->path == rig.worktree ? "<own>" : found->path;
        EXPECT_EQ(path, each.chosen) << each.name;
    }
}

TEST(PullRequestsLocalReviews, AReviewMadeBeforeThePullRequestIsLinkedToIt) {
    Rig rig;
    auto service = rig.service();
    auto made = review("early", {ReviewThread::make("F1", "a.txt", 1, false, {})});
    // Records the revision of the worktree as it stands, so the review matches the present state
    // when the link is made.
    made.revision = service.localReviewRevision(rig.worktree);
    rig.store.updatePersisting([&](AppMetadata& record) { record.localReviews[rig.worktree] = made; });
    auto model = rig.itemTab();
    auto summary = listed(41);
    // The review names neither repository nor branch yet, so it cannot be found before the link is
    // restored.
    ASSERT_FALSE(model->localReview(summary));

    await(model->restoreLocalReview(summary));

    auto found = model->localReview(summary);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, rig.worktree);
    EXPECT_EQ(found->review.branch, "feature");
    EXPECT_EQ(found->review.pullRequestURL, summary.url);
    // One link made raises the generation once, which tells views to read the record again.
    EXPECT_EQ(rig.cacheGeneration(), 1);

    // Once linked, nothing is asked again.
    model->modifyOperations([](PullRequestsOperations& operations) {
        operations.restoreLocalReviewIdentity = [](std::string, PullRequestSummary) -> QCoro::Task<bool> {
            ADD_FAILURE() << "asked again";
            co_return false;
        };
    });
    await(model->restoreLocalReview(summary));
}

// A worktree is tried if both its branch and its repository match. "/two" is on another branch and
// "/three" in another repository, which leaves "/one" and "/four", asked in list order.
TEST(PullRequestsLocalReviews, EveryWorktreeOnTheHeadBranchIsTried) {
    Rig rig;
    auto item = [&](std::string path, std::string branch, std::string repository) {
        WorktreeItem made;
        made.worktree = Worktree{"widgets", std::move(repository), std::move(branch), std::move(path)};
        return made;
    };
    auto model =
        rig.tab("feature", "main",
                {item("/one", "feature", rig.repository.path), item("/two", "other", rig.repository.path),
                 item("/three", "feature", "/elsewhere"), item("/four", "feature", rig.repository.path)});
    std::vector<std::string> asked;
    model->modifyOperations([&](PullRequestsOperations& operations) {
        operations.restoreLocalReviewIdentity = [&](std::string path,
                                                    PullRequestSummary) -> QCoro::Task<bool> {
            asked.push_back(path);
            // Reporting success for the first path must not stop the search, and each success
            // raises the cache generation, hence 2 below.
            co_return true;
        };
    });

    await(model->restoreLocalReview(listed(41)));

    EXPECT_EQ(asked, (std::vector<std::string>{"/one", "/four"}));
    EXPECT_EQ(rig.cacheGeneration(), 2);
}

// A flip needs the stored review to have the same run id as the one shown, and the finding to
// exist in it. Otherwise the record stays as it is.
TEST(PullRequestsLocalReviews, FlippingAFindingTwiceRestoresItAndAStaleRunChangesNothing) {
    Rig rig;
    auto stored = review("run-2", {ReviewThread::make("F1", "a.txt", 1, false, {}),
                                   ReviewThread::make("F2", "b.txt", 2, false, {})});
    rig.store.updatePersisting([&](AppMetadata& record) { record.localReviews["/w"] = stored; });
    auto model = rig.tab();
    // Loads the record anew on each call, so it sees what the last toggle stored.
    auto resolved = [&](int index) {
        return rig.store.load().localReviews.at("/w").threads.at(index).isResolved;
    };

    model->toggleLocalResolved("F2", stored, "/w");
    EXPECT_FALSE(resolved(0));
    EXPECT_TRUE(resolved(1));
    // The passed copy still shows F2 as unresolved, yet the result is unresolved again: the flip
    // starts from the stored value, not from the caller's copy.
    model->toggleLocalResolved("F2", stored, "/w");
    EXPECT_FALSE(resolved(1));

    model->toggleLocalResolved("F1", review("run-1"), "/w");       // an older run, as a stale view shows it
    model->toggleLocalResolved("F1", review(std::string{}), "/w"); // no run id against one
    model->toggleLocalResolved("F9", stored, "/w");
    // An unknown path must not create an empty entry, which the count below confirms.
    model->toggleLocalResolved("F1", stored, "/missing");
    EXPECT_EQ(rig.store.load().localReviews.at("/w"), stored);
    EXPECT_FALSE(rig.store.load().localReviews.count("/missing"));
    // Two flips and four calls without effect make 6, so the generation rises even when nothing
    // changes, and a stale view gets to refresh.
    EXPECT_EQ(rig.cacheGeneration(), 6);
}

// Resolved threads are left out on both sides. G1 and L1 remain of the four, which is the 2 in the
// logged line.
TEST(PullRequestsLocalReviews, UnresolvedConversationsCopyGitHubThreadsThenLocalFindings) {
    Rig rig;
    auto summary = listed(41);
    auto local = linked(rig, "run-1");
    local.threads = {ReviewThread::make("L1", "src/local.cpp", 3, false,
                                        {ReviewThreadComment::make("claude", "Local open")}),
                     ReviewThread::make("L2", "src/local.cpp", 4, true,
                                        {ReviewThreadComment::make("claude", "Local done")})};
    // The review has to be linked to the branch and stored under the tab's worktree, or the model
    // would not find it for this pull request.
    rig.store.updatePersisting([&](AppMetadata& record) { record.localReviews[rig.worktree] = local; });
    auto model = rig.tab();
    model->modifyOperations([](PullRequestsOperations& operations) {
        // Replaces the request to GitHub, so the test settles which threads are open without
        // preparing gh answers.
        operations.fetchThreads = [](std::int64_t) -> QCoro::Task<std::vector<ReviewThread>> {
            co_return std::vector<ReviewThread>{
                ReviewThread::make("G1", "src/remote.cpp", 1, false,
                                   {ReviewThreadComment::make("octocat", "GitHub open")}),
                ReviewThread::make("G2", "src/remote.cpp", 2, true,
                                   {ReviewThreadComment::make("octocat", "GitHub done")})};
        };
    });

    await(model->copyUnresolvedComments(summary));

    auto text = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_NE(text.find("GitHub open"), std::string::npos) << text;
    EXPECT_GT(text.find("Local open"), text.find("GitHub open")) << text;
    // Both resolved comments contain "done", so one search rules out G2 and L2 together.
    EXPECT_EQ(text.find("done"), std::string::npos) << text;
    EXPECT_EQ(rig.messages(),
              (std::vector<std::string>{"widgets: `feature`: copied 2 unresolved conversations from `#41`"}));
}

} // namespace
} // namespace corvanta::testing
