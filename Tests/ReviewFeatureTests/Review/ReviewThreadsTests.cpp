// Resolving review threads now and after the next push, through the review model.

#include "CorvantaDataTests/PullRequests/StoreFixture.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"

#include <gtest/gtest.h>
#include <mutex>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The resolve ID is derived as "R-" plus the ID, so T1 gets R-T1. Keeping the two different lets a
// test see which of them was passed on.
ReviewThread thread(const std::string& id, bool resolved) {
    return ReviewThread::make(id, "a.cpp", 3, resolved, {}, "R-" + id);
}

struct ResolvingRig {
    ReviewRig rig;
    // Held by both closures below while they touch calls and onGitHub, since the model runs its
    // service calls on a thread pool. The tests read calls after awaiting the toggle.
    std::mutex lock;
    std::vector<std::pair<std::string, bool>> calls;
    // When set, the resolve closure throws this text and leaves onGitHub as it was.
    std::optional<std::string> refusal;
    std::vector<ReviewThread> onGitHub{thread("T1", false), thread("T2", true)};
    std::unique_ptr<ReviewModel> model;

    ResolvingRig() {
        // The name "app" comes back as the prefix of reported messages, as in "app: Resource not
        // accessible by integration".
        model = std::make_unique<ReviewModel>(
            "/nowhere", "app", GitClient(std::make_shared<FoundationProcessRunner>(), [] { return true; }),
            [] { return std::nullopt; }, [] { return std::nullopt; },
            [this] {
                std::lock_guard guard(lock);
                return onGitHub;
            },
            [this](const std::string& id, bool resolved) {
                std::lock_guard guard(lock);
                // Recorded before the refusal is looked at, so a refused call is listed too.
                calls.emplace_back(id, resolved);
                if (refusal)
                    throw std::runtime_error(*refusal);
                // The match is on the resolve ID: "R-T1" changes T1, while a plain "T1" would
                // change nothing.
                for (auto& known : onGitHub)
                    if (known.resolveID == id)
                        known.isResolved = resolved;
            },
            ReviewModel::Environment{&rig.defaults, &rig.log, &rig.status});
        // The model starts with the same two threads as onGitHub, so a toggle has a thread to work
        // on without a fetch first.
        model->setThreads({thread("T1", false), thread("T2", true)});
    }
};

TEST(ReviewThreads, ToggleResolvedPassesTheResolveIdAndTheOppositeStateThenRereads) {
    ResolvingRig rig;
    await(rig.model->toggleResolved(rig.model->threads()[0]));
    // The thread is taken from the model again, because the first toggle may have replaced the
    // list. Awaiting each toggle also fixes the order of the recorded calls.
    await(rig.model->toggleResolved(rig.model->threads()[1]));
    // T1 starts open and is sent true; T2 starts resolved and is sent false.
    EXPECT_EQ(rig.calls, (std::vector<std::pair<std::string, bool>>{{"R-T1", true}, {"R-T2", false}}));
    EXPECT_TRUE(rig.model->threads()[0].isResolved);
    EXPECT_FALSE(rig.model->threads()[1].isResolved);
    EXPECT_TRUE(rig.model->hasLoaded());
}

TEST(ReviewThreads, ARefusedResolveKeepsTheThreadsAndReportsOnce) {
    ResolvingRig rig;
    rig.refusal = "Resource not accessible by integration";
    auto before = rig.model->threads();
    await(rig.model->toggleResolved(before[0]));
    // The refusal is thrown before onGitHub changes, so the threads compare equal even after
    // another fetch.
    EXPECT_EQ(rig.model->threads(), before);
    EXPECT_EQ(rig.rig.messages(), (std::vector<std::string>{"app: Resource not accessible by integration"}));
    EXPECT_TRUE(rig.model->hasLoaded());
}

// configureResolveOnPush is not called here, so the model has no store to keep a mark in. The
// toggle has to end quietly instead of reporting an error.
TEST(ReviewThreads, WithoutConfigurationNothingIsPendingAndMarkingDoesNothing) {
    ResolvingRig rig;
    EXPECT_FALSE(rig.model->pendingResolution()(thread("T1", false)));
    await(rig.model->toggleResolveOnPush(thread("T1", false)));
    EXPECT_TRUE(rig.rig.messages().empty());
}

// The head filter is owner:branch, percent-encoded: acme:feature/x becomes acme%3Afeature%2Fx.
// Another branch name in the tests needs another path here.
const std::string pullsPath = "repos/acme/tool/pulls?state=all&per_page=10&head=acme%3Afeature%2Fx";
// gh sends a -F value such as 12 as a number and -f values as strings. The number is that of the
// open pull request in the listing below.
const Words threadsWords{"api", "graphql",    "--paginate", "--slurp",   "-f", "*",
                         "-f",  "owner=acme", "-f",         "name=tool", "-F", "number=12"};

// One row of GitHub's REST listing. A merged pull request has the state "closed" and differs from
// a merely closed one by its merged_at, which is why merged is a separate argument. The head
// argument is the commit, while the branch is fixed to feature/x.
std::string restRow(int number, const std::string& state, const std::string& head, bool merged = false) {
    return R"({"number":)" + std::to_string(number) + R"(,"title":"T","html_url":"u)" +
           std::to_string(number) + R"(","state":")" + state + R"(",)" +
           (merged ? R"("merged_at":"2026-01-01T00:00:00Z",)" : "") + R"("head":{"ref":"feature/x","sha":")" +
           head + R"("},"base":{"ref":"main"}})";
}

// The outer array is there because --slurp collects pages into one; this is a single page with no
// next one. The node's ID is R-T1, the resolve ID of thread("T1", ...), and that is what ties the
// answer to the marked thread.
std::string threadsAnswer() {
    return R"([{"data":{"repository":{"pullRequest":{"reviewThreads":{"pageInfo":{"hasNextPage":false},)"
           R"("nodes":[{"id":"R-T1","isResolved":false,"path":"a.cpp","line":3,"comments":{"nodes":[)"
           R"({"id":"c1","author":{"login":"ann","type":"User"},"body":"Why?"}]}}]}}}}}])";
}

// With HEAD detached git names no current branch, so the branch has to come from the Worktree
// value, which says feature/x in both rounds.
TEST(ReviewThreads, MarkingForPushFindsTheOpenPullRequestOfTheBranchEvenWithHeadDetached) {
    for (bool detached : {false, true}) {
        StoreFixture fixture;
        fixture.sandbox.git(fixture.path(), {"checkout", "-q", "-b", "feature/x"});
        if (detached)
            fixture.sandbox.git(fixture.path(), {"checkout", "-q", "--detach"});
        // The merged pull request 3 comes first and has the same branch, so taking the first row
        // would be wrong: the mark has to land on the open number 12.
        fixture.gh.answer({"api", "--include", pullsPath}, "HTTP/2.0 200 OK\r\n\r\n[" +
                                                               restRow(3, "closed", "old", true) + "," +
                                                               restRow(12, "open", "aaa") + "]");
        fixture.gh.answer(viewWords(12), viewJSON(12, "feature/x", "aaa"));
        fixture.gh.answer(threadsWords, threadsAnswer());

        ReviewRig rig;
        auto model = rig.model(fixture.path());
        Worktree worktree{"tool", fixture.path(), "feature/x", fixture.path()};
        auto git = GitClient(std::make_shared<FoundationProcessRunner>(), [] { return true; });
        model->configureResolveOnPush(worktree, git, fixture.store());
        auto marked = thread("T1", false);
        // Read before marking, so that the wait below can look for a step of exactly one.
        auto generation = rig.defaults.integer(UtilityTabTarget::pullRequestCacheKey);

        await(model->toggleResolveOnPush(marked));
        EXPECT_TRUE(rig.messages().empty()) << detached;
        EXPECT_TRUE(model->pendingResolution()(marked)) << detached;
        // The mark is stored under the pull request's web address and the thread's resolve ID, not
        // its plain ID T1.
        EXPECT_TRUE(fixture.document()
                        .pullRequestAutomation.at("https://github.com/acme/tool/pull/12")
                        .resolutions.contains("R-T1"))
            << detached;
        // The counter may move only after the awaited marking has finished, so events are
        // processed until it does.
        EXPECT_TRUE(processEventsUntil([&] {
            return rig.defaults.integer(UtilityTabTarget::pullRequestCacheKey) == generation + 1;
        })) << detached;

        // Marking again takes the mark away.
        await(model->toggleResolveOnPush(marked));
        EXPECT_FALSE(model->pendingResolution()(marked)) << detached;
    }
}

TEST(ReviewThreads, NoOpenPullRequestMarksNothingAndAFailureIsReported) {
    StoreFixture fixture;
    fixture.sandbox.git(fixture.path(), {"checkout", "-q", "-b", "feature/x"});
    // The only row is a merged pull request, so there is nothing to mark on. That is an ordinary
    // outcome: no message is logged and the stored document stays empty.
    fixture.gh.answer({"api", "--include", pullsPath},
                      "HTTP/2.0 200 OK\r\n\r\n[" + restRow(3, "closed", "old", true) + "]");
    ReviewRig rig;
    auto model = rig.model(fixture.path());
    model->configureResolveOnPush(Worktree{"tool", fixture.path(), "feature/x", fixture.path()},
                                  GitClient(std::make_shared<FoundationProcessRunner>(), [] { return true; }),
                                  fixture.store());
    await(model->toggleResolveOnPush(thread("T1", false)));
    EXPECT_TRUE(rig.messages().empty());
    EXPECT_TRUE(fixture.document().pullRequestAutomation.empty());

    // Offline: the listing is still fresh, but marking asks GitHub for the pull request's state.
    StoreFixture offline;
    offline.sandbox.git(offline.path(), {"checkout", "-q", "-b", "feature/x"});
    offline.gh.answer({"api", "--include", pullsPath},
                      "HTTP/2.0 200 OK\r\n\r\n[" + restRow(12, "open", "aaa") + "]");
    // The query for the pull request's state fails with exit status 1, although the listing before
    // it succeeded.
    offline.gh.answer(viewWords(12), "", 1, "HTTP 502: Bad Gateway");
    // A second rig has its own empty error log, so the single message counted below can only come
    // from this failure.
    ReviewRig other;
    auto failing = other.model(offline.path());
    failing->configureResolveOnPush(
        Worktree{"tool", offline.path(), "feature/x", offline.path()},
        GitClient(std::make_shared<FoundationProcessRunner>(), [] { return true; }), offline.store());
    await(failing->toggleResolveOnPush(thread("T1", false)));
    ASSERT_EQ(other.messages().size(), 1u);
    // Only the prefix is checked, which leaves the wording of the failure free to change.
    EXPECT_TRUE(other.messages()[0].starts_with("app: ")) << other.messages()[0];
}

} // namespace
