/*
 * Checks how WorktreeItems turns a worktree, its BranchFacts and a SidebarReading into one sidebar
 * row. liveSession() picks the pane that claims the row; item() settles unread state, counts and
 * last activity, and may write the seen moment back to the store. The fixture's callbacks read
 * `selected` and `past` when they are called, so a test steers the same `items` object by changing
 * those members between calls.
 */
#include "CorvantaData/Sessions/Overview/WorktreeItems.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// The last part of a session name tells the agent: "codex" gives codexCLI and "claude" gives
// claudeCode.
const std::string recordedName = "corvanta--app--feature--codex";
const std::string otherName = "corvanta--app--other--claude";

SessionPane pane(std::string name, std::string path, bool finished = false, std::string id = "%1") {
    return SessionPane{std::move(name), std::move(id), finished, AgentActivity::working, std::move(path)};
}

TEST(WorktreeItemsTest, TheFirstOfOurPanesByNameOrFolderClaimsTheRow) {
    Worktree worktree{"app", "/repos/app", "feature", "/w/feature"};
    SidebarReading reading;
    // This entry lets a pane claim the row by name even when it runs in another folder.
    reading.metadata.sessionsByWorktree["/w/feature"] = recordedName;
    reading.metadata.agentVersions[recordedName] = "0.9.1";
    struct Case {
        std::vector<SessionPane> panes;
        std::optional<AgentSession> session;
    };
    // In the first case "stray-shell" is in the right folder but its name has no agent word, so it
    // is passed over and the pane in /elsewhere claims the row. The version is looked up by
    // session name, which is why the claude session in the second case has none.
    const std::vector<Case> cases = {
        {{pane("stray-shell", "/w/feature"), pane(recordedName, "/elsewhere", false, "%2")},
         AgentSession{recordedName, AgentKind::codexCLI, SessionStatus::running, "%2", AgentActivity::working,
                      "0.9.1"}},
        // An earlier pane in the folder wins over a later one bearing the recorded name.
        {{pane(otherName, "/w/feature", true, "%3"), pane(recordedName, "/w/feature", false, "%4")},
         AgentSession{otherName, AgentKind::claudeCode, SessionStatus::finished, "%3", AgentActivity::working,
                      std::nullopt}},
        {{pane("corvanta--app--x--vim", "/w/feature")}, std::nullopt}, // no agent word: not one of ours
        {{pane("someone-else", "/w/feature")}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        reading.panes = c.panes;
        EXPECT_EQ(WorktreeItems::liveSession(worktree, reading), c.session);
    }
}

// Members are built in the order declared: `items` takes the fixture's git and store and the
// `started` date, so it must stay below them.
struct WorktreeItemsRowTest : ::testing::Test {
    testing::SessionFixture fixture;
    Repository repository = fixture.sandbox.makeRepository("app");
    std::optional<std::string> selected;
    std::vector<TranscriptSession> past;
    // Stands in for the seen moment of a row that has none: activity before it counts as read,
    // activity after it as unread.
    Date started = Date::fromSeconds(1'700'000'000);
    WorktreeItems items{fixture.git,
                        fixture.store,
                        [this] { return selected; },
                        started,
                        [this](const Worktree&, const std::optional<AgentSession>&) { return past; },
                        std::make_shared<ReadPool>(4)};
    Worktree worktree{"app", repository.path, "main", repository.path};
    // The four counts differ, so a mix-up between ahead and behind, or default and upstream, shows
    // in the test.
    BranchFacts facts{2, 1, 3, 4, 1'600'000'000};
};

TEST_F(WorktreeItemsRowTest, UnreadFollowsTheMarksTheSelectionAndTheAcknowledgedMoment) {
    auto before = started.adding(-100);
    auto after = started.adding(100);
    struct Case {
        const char* what;
        std::optional<Date> seenAt;
        std::optional<Date> lastSeen;
        std::optional<Date> activity;
        bool marked;
        bool selectedRow;
        bool unread;
        bool acknowledges;
    };
    // Activity is compared with seenAt, then with lastSeen, then with `started`. With lastSeen at
    // +101 and activity at +100 the row is read; adding a seenAt of -100 makes it unread again.
    // Selecting a row clears new activity and stores a fresh seenAt, but an explicit mark keeps it
    // unread even while selected.
    const std::vector<Case> cases = {
        {"new activity, not selected", before, std::nullopt, after, false, false, true, false},
        {"new activity, selected", before, std::nullopt, after, false, true, false, true},
        {"marked, no new activity, selected", after, std::nullopt, before, true, true, true, false},
        {"never seen, old activity", std::nullopt, std::nullopt, before, false, false, false, false},
        {"never seen, new activity", std::nullopt, std::nullopt, after, false, false, true, false},
        {"last seen by session name", std::nullopt, after.adding(1), after, false, false, false, false},
        {"seenAt wins over lastSeen", before, after.adding(1), after, false, false, true, false},
    };
    for (const auto& c : cases) {
        AppMetadata metadata;
        metadata.sessionsByWorktree[worktree.path] = recordedName;
        if (c.seenAt)
            metadata.seenAt[worktree.path] = *c.seenAt;
        if (c.lastSeen)
            metadata.lastSeen[recordedName] = *c.lastSeen;
        if (c.marked)
            metadata.unreadMarks = {worktree.path};
        // The whole record is replaced, so no mark or stamp from the previous case survives, and
        // the store starts out equal to the reading's metadata.
        fixture.store.updatePersisting([&](AppMetadata& record) { record = metadata; });
        SidebarReading reading{{pane(recordedName, "/elsewhere")}, {}, metadata};
        if (c.activity)
            reading.activity[recordedName] = *c.activity;
        selected = c.selectedRow ? std::optional(worktree.path) : std::nullopt;

        // Cut to whole seconds so that a stamp stored without its fraction in this same second
        // still counts as new. The cases' own seenAt values lie near `started`, far in the past,
        // so only a stamp written by this call can reach `moment`.
        auto moment = Date::now().wholeSeconds();
        auto row = items.item(worktree, "main", facts, reading);
        EXPECT_EQ(row.hasUnread, c.unread) << c.what;
        auto stored = fixture.store.load().seenAt;
        EXPECT_EQ(stored.contains(worktree.path) && stored.at(worktree.path) >= moment, c.acknowledges)
            << c.what;
    }
}

TEST_F(WorktreeItemsRowTest, CountsComeFromTheFactsOrFromGitAndActivityFromTheLatestSource) {
    SidebarReading reading;
    auto row = items.item(worktree, "main", facts, reading);
    EXPECT_EQ(row.aheadOfDefault, 2);
    EXPECT_EQ(row.behindDefault, 1);
    EXPECT_EQ(row.aheadOfUpstream, 3);
    EXPECT_EQ(row.behindUpstream, 4);
    EXPECT_FALSE(row.session);
    // No hook activity and no past conversation: the commit time.
    EXPECT_EQ(row.lastActivityAt, 1'600'000'000);
    EXPECT_FALSE(row.isDirty);
    // One git read, the dirty check, for a row its repository's facts cover.
    EXPECT_EQ(fixture.recorded.runner->gitWords().size(), 1u);

    testing::writeFile(repository.path + "/new", "x");
    reading.panes = {pane(recordedName, repository.path)};
    // The hook event and the past conversation both lie far ahead of the commit made by the
    // sandbox; of the two, the event is later by 73 seconds.
    reading.activity[recordedName] = Date::fromSeconds(4'000'000'123.9);
    past = {TranscriptSession::make("t", "/t.jsonl", AgentKind::codexCLI, 4'000'000'050, "title")};
    // Without facts the row has to ask git itself, and without a base ref there is nothing to
    // count against.
    row = items.item(worktree, std::nullopt, std::nullopt, reading);
    EXPECT_TRUE(row.isDirty);
    EXPECT_EQ(row.pastSessions, past);
    // Later than the commit: the hook event, cut to whole seconds.
    EXPECT_EQ(row.lastActivityAt, 4'000'000'123);
    // Without a base ref there are no counts against it; without an upstream none against that.
    EXPECT_EQ(row.aheadOfDefault, std::nullopt);
    EXPECT_EQ(row.behindDefault, std::nullopt);
    EXPECT_EQ(row.aheadOfUpstream, std::nullopt);
    EXPECT_EQ(row.behindUpstream, std::nullopt);

    // The checkout is on main itself, so both counts are 0; the untracked file "new" is not a
    // commit and changes neither.
    auto detached = items.detachedFacts(worktree, "main");
    EXPECT_EQ(detached.ahead, 0);
    EXPECT_EQ(detached.behind, 0);
    EXPECT_GT(detached.committedAt, 0);
}

} // namespace
} // namespace corvanta
