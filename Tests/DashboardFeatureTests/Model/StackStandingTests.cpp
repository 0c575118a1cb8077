// Where a row's branch stands in its stack: the repository's open pull requests, chained base to head,
// weighed against the stack git shows for the worktree.

#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "DashboardFeatureTests/Support/StackRig.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;

} // namespace

// GoogleTest finds this printer by argument-dependent lookup, which doesn't look inside an unnamed
// namespace. That is why the unnamed namespace is closed before it and opened again after it. A
// failed comparison then reads "2 of 3 on b1", or "on (none)" when there is no base.
static void PrintTo(const StackStanding& standing, std::ostream* out) {
    *out << standing.position << " of " << standing.height << " on " << standing.base.value_or("(none)");
}

namespace {

// The three values that differ between listing rows. Two rows chain when the base of one equals
// the head of the other, so {5, "b2", "b1"} sits on {4, "b1", "main"}.
struct Opened {
    std::int64_t number;
    std::string head;
    std::string base;
};

// `gh pr list` rows as GitHub answers them.
std::string listingJson(const std::vector<Opened>& pullRequests) {
    // Rows are joined by hand and nothing is escaped, so branch names passed in must not contain
    // quotes or backslashes.
    std::string rows;
    for (const auto& pr : pullRequests) {
        // The comma goes before every row but the first, so an empty vector still gives the valid
        // array "[]".
        if (!rows.empty())
            rows += ",";
        // Doubled braces come out of fmt as single JSON braces. The number is passed four times
        // because it fills the commit id, the number, the title and the URL in turn.
        rows +=
            fmt::format(R"({{"author":{{"login":"octocat"}},"baseRefName":"{}","body":"","headRefName":"{}",)"
                        R"("headRefOid":"abc{}","isDraft":false,"labels":[],"number":{},"state":"OPEN",)"
                        R"("title":"Work {}","url":"https://github.com/acme/tool/pull/{}"}})",
                        pr.base, pr.head, pr.number, pr.number, pr.number, pr.number);
    }
    return "[" + rows + "]";
}

TEST(StackStanding, EveryRowOfAThreeBranchStackStandsWhereItsPullRequestsChain) {
    testing::DashboardRig rig;
    testing::ThreeBranchStack stack(rig);
    // The user recorded where the repository comes from on GitHub.
    rig.sandbox.git(stack.repository.path, {"remote", "add", "origin", "https://github.com/acme/alpha.git"});
    rig.sandbox.record(stack.repository.path);
    testing::GhStandIn gh;
    // The scope and the limit of 20 are the same as in the listing call below, so the arguments
    // answered here are the ones that call asks for.
    gh.answer(GitHubClient::listArguments(GitHubListScope::open(), 20),
              listingJson({{4, "b1", "main"}, {5, "b2", "b1"}, {6, "b3", "b2"}}));
    // Stored listings older than the cache's lifetime are dropped on write: they carry today's date.
    PullRequestStore pullRequests(gh.client(), rig.store, [] { return false; });
    // `pullRequests` is never handed to the model; the two share `rig.store`. The listing
    // therefore has to be fetched before the model is made and refreshed, and the count is
    // asserted because the standings below rest on it.
    ASSERT_EQ(pullRequests.listing(stack.repository.path, GitHubListScope::open(), 20, 60).size(), 3u);

    auto model = rig.model();
    await(model->refresh(std::nullopt, false));
    // Without a derived git stack the standings could still come out right from the pull requests
    // alone, so this makes sure both sources are present.
    ASSERT_EQ(model->derivedStacks().count(stack.middle), 1u) << "the reading derived the git stacks";

    // Each standing is position from the bottom, height and base. For the middle row, b2 rests on
    // b1 and carries b3, which gives 2 of 3 on b1. The main checkout is not the head of a pull
    // request, so it stands alone without a base.
    const std::vector<std::pair<std::string, StackStanding>> expected{
        {stack.lower, {1, 3, "main"}},
        {stack.middle, {2, 3, "b1"}},
        {stack.upper, {3, 3, "b2"}},
        {stack.repository.path, {1, 1, std::nullopt}}, // the main checkout is the stack's base
    };
    for (const auto& [path, standing] : expected) {
        auto row = testing::rowAt(*model, path);
        EXPECT_EQ(model->stackStanding(row), standing) << row.worktree.branch;
    }
    EXPECT_EQ(model->stackDepth(testing::rowAt(*model, stack.upper)), 3);
}

PullRequestSummary summary(std::int64_t number, std::string head, std::string base,
                           std::string state = "OPEN", std::optional<StackStanding> own = std::nullopt) {
    // Only the fields that matter for a standing are filled in. `own` is a standing the pull
    // request carries itself, as opposed to one worked out from the chain.
    PullRequestSummary made;
    made.number = number;
    made.headBranch = std::move(head);
    made.baseBranch = std::move(base);
    made.state = std::move(state);
    made.stackStanding = std::move(own);
    return made;
}

// Fixes the order of precedence between four sources: a pull request's own standing, the chain
// through the open listing, the per-branch summaries and the git stack. A git stack wins only when
// it is strictly higher than what the pull requests give.
TEST(StackStanding, PullRequestsAndTheGitStackWeighedAsATable) {
    const std::string repository = "/r/alpha";
    const std::string neighbour = "/r/alpha2"; // shares the first letters of the path, nothing else
    const std::vector<PullRequestSummary> chain{summary(4, "b1", "main"), summary(5, "b2", "b1"),
                                                summary(6, "b3", "b2")};
    auto ownStanding = chain;
    // Differs on purpose from the 2 of 3 that the chain gives for b2, so the result shows which
    // source was used.
    ownStanding[1].stackStanding = StackStanding{1, 2, "b1"};

    struct Case {
        const char* name;
        std::vector<PullRequestSummary> listed;    // the repository's open listing
        std::vector<PullRequestSummary> branchMap; // the model's per-branch summaries
        std::optional<BranchStack> derived;        // git's stack of the row's worktree
        std::string branch;
        StackStanding expected;
    };
    // Some rows traced: an own standing of 1 of 2 loses to a git stack of four, giving 2 of 4, but
    // holds against one of two. A lone pull request on a lone branch keeps its base "main", while
    // the same branch without a pull request has none. In the cycle, y is both the base of x and
    // built on x, so it counts once below and once above: 2 of 3.
    const std::vector<Case> cases{
        {"an own standing beats the chain", ownStanding, {}, std::nullopt, "b2", {1, 2, "b1"}},
        {"a higher git stack beats an own standing",
         ownStanding,
         {},
         BranchStack{"main", {"b1", "b2", "b3", "b4"}, "b2"},
         "b2",
         {2, 4, "b1"}},
        {"a git stack of the same height does not",
         ownStanding,
         {},
         BranchStack{"main", {"b1", "b2"}, "b2"},
         "b2",
         {1, 2, "b1"}},
        {"no pull request: the git stack",
         {},
         {},
         BranchStack{"main", {"b1", "b2", "b3"}, "b2"},
         "b2",
         {2, 3, "b1"}},
        {"no pull request: the git stack's bottom rests on the base",
         {},
         {},
         BranchStack{"main", {"b1", "b2", "b3"}, "b1"},
         "b1",
         {1, 3, "main"}},
        {"no pull request and no git stack", {}, {}, std::nullopt, "b2", {1, 1, std::nullopt}},
        {"no pull request and a git stack of one branch",
         {},
         {},
         BranchStack{"main", {"b2"}, "b2"},
         "b2",
         {1, 1, std::nullopt}},
        {"a git stack without the row's branch",
         {},
         {},
         BranchStack{"main", {"b1", "b3"}, "b3"},
         "b2",
         {1, 1, std::nullopt}},
        {"a lone pull request defers to the git stack",
         {summary(5, "b2", "main")},
         {},
         BranchStack{"main", {"b1", "b2", "b3"}, "b2"},
         "b2",
         {2, 3, "b1"}},
        {"a lone pull request and a lone branch",
         {summary(5, "b2", "main")},
         {},
         BranchStack{"main", {"b2"}, "b2"},
         "b2",
         {1, 1, "main"}},
        {"a chain of pull requests beats a lower git stack",
         chain,
         {},
         BranchStack{"main", {"b2", "b3"}, "b2"},
         "b2",
         {2, 3, "b1"}},
        {"closed and merged pull requests never count",
         {summary(4, "b1", "main", "MERGED"), summary(5, "b2", "b1"), summary(6, "b3", "b2", "CLOSED")},
         {},
         std::nullopt,
         "b2",
         {1, 1, "b1"}},
        {"the branch map's copy counts, and only once",
         {summary(4, "b1", "main"), summary(5, "b2", "main")},
         {summary(5, "b2", "b1")},
         std::nullopt,
         "b2",
         {2, 2, "b1"}},
        {"a cycle of base branches ends",
         {summary(7, "x", "y"), summary(8, "y", "x")},
         {},
         std::nullopt,
         "x",
         {2, 3, "y"}},
    };

    // One model and one store serve all the cases, so every source has to be replaced in each pass
    // or a case would inherit the data of the one before.
    testing::DashboardRig rig;
    auto model = rig.model();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.store.update([&](AppMetadata& record) {
            record.pullRequestListsCache.clear();
            record.pullRequestListsCache[PullRequestStore::listKey(repository, GitHubListScope::open())] =
                CachedPullRequestList{c.listed, Date::now()};
            // Another repository's chain would lift b2 to 2 of 3 if it counted.
            record.pullRequestListsCache[PullRequestStore::listKey(neighbour, GitHubListScope::open())] =
                CachedPullRequestList{chain, Date::now()};
        });
        // Two entries that must not affect the result: a pull request of the neighbouring
        // repository, and a branch of this one whose entry holds no pull request.
        std::map<std::string, std::optional<PullRequestSummary>> branchMap{
            {PullRequestStore::branchKey(neighbour, "b1"), chain[0]},
            {PullRequestStore::branchKey(repository, "gone"), std::nullopt}};
        for (const auto& pr : c.branchMap)
            branchMap[PullRequestStore::branchKey(repository, pr.headBranch)] = pr;
        model->setBranchPullRequests(branchMap);

        WorktreeItem row;
        row.worktree = Worktree{"alpha", repository, c.branch, "/w/alpha/" + c.branch, false};
        // Keyed by worktree path, not by branch. When the case has no git stack the map stays
        // empty, and setting it still clears the stack of the previous case.
        std::map<std::string, BranchStack> derived;
        if (c.derived)
            derived[row.worktree.path] = *c.derived;
        model->setDerivedStacks(derived);

        EXPECT_EQ(model->stackStanding(row), c.expected);
    }
}

// Depth looks only downwards: b1 is 1 although two pull requests are built on it.
TEST(StackStanding, TheDepthCountsOpenPullRequestsDownToTheLowest) {
    testing::DashboardRig rig;
    auto model = rig.model();
    rig.store.update([&](AppMetadata& record) {
        // Every listing of the repository counts, whatever its scope.
        record.pullRequestListsCache[PullRequestStore::listKey("/r/alpha", GitHubListScope::mine())] =
            CachedPullRequestList{{summary(4, "b1", "main"), summary(5, "b2", "b1")}, Date::now()};
        // The chain of b3 crosses two listings, since b2 and b1 are found only in the other one.
        // Its depth of 3 is reached only when the listings are read together.
        record.pullRequestListsCache[PullRequestStore::listKey("/r/alpha", GitHubListScope::branch("b3"))] =
            CachedPullRequestList{{summary(6, "b3", "b2")}, Date::now()};
    });
    // b9 has no pull request at all and still gets 1, so the lowest depth is 1 and not 0.
    const std::vector<std::pair<std::string, std::int64_t>> depths{
        {"b1", 1}, {"b2", 2}, {"b3", 3}, {"b9", 1}};
    for (const auto& [branch, depth] : depths) {
        WorktreeItem row;
        row.worktree = Worktree{"alpha", "/r/alpha", branch, "/w/alpha/" + branch, false};
        EXPECT_EQ(model->stackDepth(row), depth) << branch;
    }
}

} // namespace
} // namespace corvanta
