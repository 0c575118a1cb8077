#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaData/Sessions/Panes/ReferencedItems.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;

// The pull-request listings among the runs (the store also asks for the base branch's rules).
std::size_t listings(const GhStandIn& gh) {
    auto runs = gh.arguments();
    return static_cast<std::size_t>(std::count_if(runs.begin(), runs.end(), [](const Words& words) {
        return words.size() > 1 && words[0] == "pr" && words[1] == "list";
    }));
}

struct ItemsRig {
    GhStandIn gh;
    testing::TemporaryDirectory folder;
    // Near the real time: the metadata file drops fetch stamps a day older than the wall clock.
    Date clock = Date::now().wholeSeconds();
    bool onBattery = false;
    Repository repository{"tool", folder.string(), "acme/tool"};
    // Its origin as the user recorded it: gh asks about it from its mirror.
    std::string mirror = gh.record(folder.string());

    ReferencedItems items(bool online = true) {
        return ReferencedItems{gh.client(online),
                               PullRequestStore(
                                   gh.client(online), MetadataStore(folder / "metadata.json"),
                                   [this] { return onBattery; }, [this] { return clock; }),
                               [](AgentKind agent) -> std::shared_ptr<const AgentRunner> {
                                   if (agent == AgentKind::codexCLI)
                                       return std::make_shared<CodexRunner>();
                                   return std::make_shared<ClaudeCodeRunner>();
                               }};
    }
};

TEST(ReferencedItemsTests, openPullRequestsAreAskedOfGitHubAtMostOnceAMinute) {
    ItemsRig rig;
    auto listing = GitHubClient::listArguments(GitHubListScope::open(), 50);
    rig.gh.answer(listing, testing::ghFixture("pr-list-open.json"));

    auto first = rig.items().openPullRequests(rig.repository);
    ASSERT_FALSE(first.empty());
    rig.clock = rig.clock.adding(59);
    // Within the minute, also offline, the stored listing answers.
    EXPECT_EQ(rig.items(false).openPullRequests(rig.repository), first);
    rig.clock = rig.clock.adding(61);
    rig.onBattery = true; // five minutes on battery
    EXPECT_EQ(rig.items(false).openPullRequests(rig.repository), first);
    EXPECT_EQ(listings(rig.gh), 1u);

    // A due fetch that fails is thrown; the stored listing stays for the next call.
    rig.onBattery = false;
    EXPECT_THROW(rig.items(false).openPullRequests(rig.repository), OfflineError);
    EXPECT_EQ(rig.items().openPullRequests(rig.repository), first);
    EXPECT_EQ(listings(rig.gh), 2u);
}

TEST(ReferencedItemsTests, issuesAndAdvisoriesAreAskedEveryTimeAndNeverFail) {
    ItemsRig rig;
    rig.gh.answer({"issue", "list", "--state", "open", "--json", "number,title", "--limit", "50"},
                  R"([{"number":7,"title":"Crash"}])");
    EXPECT_EQ(rig.items().openIssues(rig.repository), (std::vector<IssueSummary>{{7, "Crash"}}));
    EXPECT_EQ(rig.items().openIssues(rig.repository).size(), 1u);
    EXPECT_EQ(rig.gh.runs().size(), 2u);
    EXPECT_EQ(rig.gh.runs()[0].directory, rig.mirror);
    EXPECT_EQ(rig.gh.runs()[0].repository, "acme/tool");
    EXPECT_TRUE(rig.items(false).openIssues(rig.repository).empty());
    EXPECT_TRUE(rig.items().securityAdvisories(rig.repository).empty()); // no answer: gh fails
}

} // namespace
} // namespace corvanta
