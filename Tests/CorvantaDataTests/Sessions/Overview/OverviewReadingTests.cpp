/*
 * Checks how git's worktrees, the terminal server's panes and the stored metadata are joined into
 * one overview of repositories and their sessions. The fixture reads real repositories from a rig,
 * while the server's answer, the clock and the two notifications are plain members that a test
 * changes or inspects. Calls within a test build on each other, because the reading keeps the last
 * panes and the folders already configured. The last tests call the matching and ordering rules
 * directly, with made-up rows and no repositories.
 */
#include "CorvantaDataTests/Sessions/WorkspaceRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::WorkspaceRig;

const std::string alphaSession = "corvanta--alpha--feature-x--codex";

// Returns a reference into the overview passed in, so that overview must outlive its use. A
// missing group throws, which fails the test with the name that was sought.
const RepositoryGroup& named(const OverviewReading::Overview& overview, const std::string& name) {
    for (const auto& group : overview.groups)
        if (group.repository.name == name)
            return group;
    throw std::runtime_error("no group " + name);
}

struct OverviewReadingTest : ::testing::Test {
    WorkspaceRig rig;
    // In seconds; the reading asks for it on each use, so adding to it makes a held answer older
    // without waiting.
    double clock = 10'000;
    int serverQuestions = 0;
    // No value means the server could not answer, which differs from an empty list, a server with
    // no panes.
    std::optional<std::vector<QuoltPane>> answer;
    std::vector<std::string> configured;
    std::vector<std::size_t> backedUp;
    // Declared after the members its initialiser uses. Both shared objects are created anew for
    // each test, so no held panes or configured folders carry over from another.
    OverviewReading reading{
        rig.groups(),
        rig.fixture.store,
        EventSpool{rig.fixture.paths.eventsDirectory()},
        std::make_shared<LastPanes>(),
        std::make_shared<OverviewReading::Configured>(),
        [this] {
            ++serverQuestions;
            return answer;
        },
        [this](const std::string& folder) { configured.push_back(folder); },
        [this](const std::vector<RepositoryGroup>& groups) { backedUp.push_back(groups.size()); },
        [this] { return Date::fromSeconds(clock); }};

    OverviewReadingTest() {
        // One pane of each sort: a session that is not an agent's, a working agent in alpha, and a
        // finished one in beta that has no entry in the stored sessions.
        answer = std::vector<QuoltPane>{
            {"htop", "%0", false, std::nullopt, "htop", "/home"},
            {alphaSession, "%1", false, AgentActivity::working, "codex", rig.featureX},
            {"corvanta--beta--lost--claude", "%2", true, AgentActivity::done, std::nullopt, rig.stray},
        };
        rig.fixture.store.updatePersisting([&](AppMetadata& record) {
            record.sessionsByWorktree[rig.featureX] = alphaSession;
            record.agentVersions[alphaSession] = "0.30.0";
        });
    }
};

TEST_F(OverviewReadingTest, GroupsRowsLiveAndForeignSessionsInSidebarOrder) {
    // Everything is in scope and nothing is kept, so both repositories are read from git.
    auto overview = reading.overview(GitReadScope::all(), {}, true);
    ASSERT_EQ(overview.groups.size(), 2u);
    // alpha has a running agent, beta only a finished one on a clean checkout.
    EXPECT_EQ(overview.groups[0].repository.name, "alpha");
    EXPECT_EQ(overview.groups[1].repository.name, "beta");
    const auto& alpha = overview.groups[0].items;
    ASSERT_EQ(alpha.size(), 3u);
    EXPECT_EQ(alpha[1].worktree.path, rig.featureX);
    // Put together from two sources: the pane gives the id, status and activity, and the store
    // gives the version.
    EXPECT_EQ(alpha[1].session, (AgentSession{alphaSession, AgentKind::codexCLI, SessionStatus::running, "%1",
                                              AgentActivity::working, "0.30.0"}));
    const auto& beta = overview.groups[1].items;
    ASSERT_EQ(beta.size(), 3u);
    EXPECT_EQ(beta[1].worktree.path, rig.stray);
    EXPECT_EQ(beta[1].session->status, SessionStatus::finished);
    EXPECT_TRUE(beta[2].worktree.isHostDirectory);

    ASSERT_EQ(overview.foreign.size(), 1u);
    // A foreign session has no agent kind, and its status still comes from the pane.
    EXPECT_EQ(overview.foreign[0], (AgentSession{"htop", std::nullopt, SessionStatus::running, "%0"}));
    EXPECT_EQ(configured, std::vector<std::string>{rig.worktrees});
    EXPECT_EQ(backedUp, std::vector<std::size_t>{2});

    // Out of scope, a kept group is only re-matched: no git runs in beta, and its closed pane is gone.
    answer->pop_back();
    // Forgets the git calls of the first overview, so the count below covers the second alone.
    rig.fixture.recorded.runner->clear();
    auto again = reading.overview(GitReadScope::only({rig.alpha}), overview.groups, true);
    EXPECT_EQ(again.groups[1].items[1].session, std::nullopt);
    // The row lost its session but keeps the activity time from the earlier reading.
    EXPECT_EQ(again.groups[1].items[1].lastActivityAt, beta[1].lastActivityAt);
    int worktreeListings = 0;
    for (const auto& words : rig.fixture.recorded.runner->gitWords())
        worktreeListings += words.size() > 1 && words[0] == "worktree" && words[1] == "list";
    EXPECT_EQ(worktreeListings, 1); // alpha's only
    // The configuration is made once per process.
    EXPECT_EQ(configured.size(), 1u);
}

TEST_F(OverviewReadingTest, ARepositoryWithoutAKeptGroupIsReadEvenOutOfScope) {
    auto first = reading.overview(GitReadScope::all(), {}, true);
    auto keptAlphaOnly = std::vector<RepositoryGroup>{first.groups[0]};
    // Git would list three rows for alpha, so a single row in the next overview proves that the
    // kept group was used.
    keptAlphaOnly[0].items.resize(1); // a kept picture that git would not give
    // The scope names no repository. Alpha is kept and stays as it was; beta has no kept group and
    // is read in full.
    auto next = reading.overview(GitReadScope::only({}), keptAlphaOnly, true);
    EXPECT_EQ(named(next, "alpha").items.size(), 1u);
    EXPECT_EQ(named(next, "beta").items.size(), 3u);
    // An empty kept list reads every repository.
    auto fresh = reading.overview(GitReadScope::only({rig.beta}), {}, true);
    // The first group is alpha, which the scope does not name, yet it has all three rows.
    EXPECT_EQ(fresh.groups[0].items.size(), 3u);

    // A repository that disappeared drops out although it was kept.
    std::filesystem::remove_all(rig.beta);
    EXPECT_EQ(reading.overview(GitReadScope::only({}), first.groups, true).groups.size(), 1u);
}

// Moves the clock to either side of the limit while the server stays silent.
TEST_F(OverviewReadingTest, AFailedServerFallsBackToAnAnswerYoungerThanTwoMinutes) {
    auto live = [&](const OverviewReading::Overview& overview) {
        return overview.groups[0].items[1].session.has_value();
    };
    EXPECT_TRUE(live(reading.overview(GitReadScope::all(), {}, true)));
    auto held = answer;
    answer.reset();
    clock += 100;
    auto overview = reading.overview(GitReadScope::all(), {}, true);
    EXPECT_TRUE(live(overview));
    EXPECT_EQ(overview.foreign.size(), 1u);
    // 130 seconds since the server last answered, past the limit of 120. Using the held answer at
    // 100 seconds did not renew it; otherwise it would be only 30 seconds old here and still
    // serve.
    clock += 30;
    overview = reading.overview(GitReadScope::all(), {}, true);
    EXPECT_FALSE(live(overview));
    EXPECT_TRUE(overview.foreign.empty());
    for (const auto& item : overview.groups[0].items)
        EXPECT_FALSE(item.session);
}

// The last argument says whether to ask the server. The age limit for a failed server does not
// apply when the caller chose not to ask.
TEST_F(OverviewReadingTest, HeldPanesServeWhenTheCallerDoesNotAskTheServer) {
    // Before the server ever answered it is asked anyway.
    reading.overview(GitReadScope::all(), {}, false);
    EXPECT_EQ(serverQuestions, 1);
    answer.reset();
    clock += 600; // ten minutes later the held answer still serves
    auto overview = reading.overview(GitReadScope::all(), {}, false);
    EXPECT_EQ(serverQuestions, 1);
    EXPECT_TRUE(overview.groups[0].items[1].session);
}

// Rows are matched anew without git: sessions may change, everything else must stay.
TEST(OverviewReadingRulesTest, KeptRowsAreReMatchedAgainstThePanes) {
    WorktreeItem withSession;
    withSession.worktree.path = "/w/a";
    withSession.isDirty = true;
    withSession.aheadOfDefault = 4;
    withSession.session = AgentSession{"corvanta--r--a--codex", AgentKind::codexCLI,
                                       SessionStatus::running,  "%1",
                                       AgentActivity::working,  "1.0"};
    WorktreeItem without;
    without.worktree.path = "/w/b";
    RepositoryGroup kept{Repository{"r", "/r"}, {withSession, without}, "main"};

    struct Case {
        std::vector<SessionPane> panes;
        std::optional<AgentSession> first;
        std::optional<AgentSession> second;
    };
    // In the second case the kept session is found by its name although its folder changed; id,
    // status and activity come from the pane, kind and version from the kept row. The new pane is
    // matched by folder and gets the default kind, even though its name ends in `codex`. In the
    // third, the folder fits but the name does not, so the pane is not claimed.
    const std::vector<Case> cases = {
        {{}, std::nullopt, std::nullopt},
        // The session moved folders but keeps its name; a new pane in /w/b is claimed with the defaults.
        {{{"corvanta--r--a--codex", "%5", true, AgentActivity::done, "/elsewhere"},
          {"corvanta--r--b--codex", "%6", false, std::nullopt, "/w/b"}},
         AgentSession{"corvanta--r--a--codex", AgentKind::codexCLI, SessionStatus::finished, "%5",
                      AgentActivity::done, "1.0"},
         AgentSession{"corvanta--r--b--codex", AgentKind::claudeCode, SessionStatus::running, "%6",
                      std::nullopt, std::nullopt}},
        {{{"not-ours", "%7", false, std::nullopt, "/w/b"}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto refreshed = OverviewReading::refreshingSessions(kept, c.panes);
        EXPECT_EQ(refreshed.items[0].session, c.first);
        EXPECT_EQ(refreshed.items[1].session, c.second);
        // Compares the rows with their sessions removed, so the dirty flag and the count of 4 must
        // have survived.
        EXPECT_EQ(refreshed.items[0].withoutSession(), withSession.withoutSession());
        EXPECT_EQ(refreshed.defaultBranch, "main");
    }
}

TEST(OverviewReadingRulesTest, GroupsOrderByActiveWorkThenActivityThenName) {
    // The activity and the session sit on the second row, so the ordering has to look beyond the
    // main checkout.
    auto group = [](std::string name, std::int64_t activity, bool running) {
        WorktreeItem main;
        WorktreeItem row;
        row.lastActivityAt = activity;
        if (running)
            row.session = AgentSession{"s"};
        return RepositoryGroup{Repository{name, "/" + name}, {main, row}};
    };
    // `old` comes first despite the lowest activity, 1, because it has a running session; `new`
    // follows with 9. The three with 5 are ordered by name, with `Beta` ahead of `beta`. They are
    // passed in the opposite order, so keeping the input order would fail.
    auto ordered = OverviewReading::orderedGroups({group("zeta", 5, false), group("beta", 5, false),
                                                   group("Beta", 5, false), group("old", 1, true),
                                                   group("new", 9, false)});
    std::vector<std::string> names;
    for (const auto& g : ordered)
        names.push_back(g.repository.name);
    EXPECT_EQ(names, (std::vector<std::string>{"old", "new", "Beta", "beta", "zeta"}));
}

} // namespace
} // namespace corvanta
