/*
 * Checks which sidebar rows count as needing the user, how they are worded in one answer, and when
 * a stored model and effort reach a launched agent. The first two tests build rows in memory,
 * judge them singly through needsUser() and then pass whole groups to perform(), which returns a
 * text and the matching entities. The last one fills an in-memory settings store and reads it back
 * through launchOptions().
 */
#include "Intents/WhatNeedsMeIntent.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// The path is composed from repository and branch, as in /w/api/main. With withSession false,
// activity and status have no effect on the row.
WorktreeItem row(std::string repository, std::string branch, std::optional<AgentActivity> activity,
                 bool unread, bool withSession = true, SessionStatus status = SessionStatus::running) {
    WorktreeItem item;
    item.worktree = Worktree{repository, "/r/" + repository, branch, "/w/" + repository + "/" + branch};
    if (withSession) {
        AgentSession session;
        session.name = branch;
        session.activity = activity;
        session.status = status;
        item.session = session;
    }
    item.hasUnread = unread;
    return item;
}

// A blocked agent counts whether or not it was read. A done agent, an exited one and a row without
// a session count while unread. Working, idle and activity-less running sessions do not count even
// when unread. The exited rows still carry the activity working, so their status has to be weighed
// before it.
TEST(WhatNeedsMeIntent, KeepsBlockedAgentsAndUnreadStoppedOnes) {
    struct Case {
        const char* name;
        WorktreeItem row;
        bool needsUser;
    };
    const Case cases[] = {
        {"blocked and read", row("api", "a", AgentActivity::blocked, false), true},
        {"blocked and unread", row("api", "a", AgentActivity::blocked, true), true},
        {"done and unread", row("api", "a", AgentActivity::done, true), true},
        {"done and read", row("api", "a", AgentActivity::done, false), false},
        {"exited and unread", row("api", "a", AgentActivity::working, true, true, SessionStatus::finished),
         true},
        {"exited and read", row("api", "a", AgentActivity::working, false, true, SessionStatus::finished),
         false},
        {"no session and unread", row("api", "a", std::nullopt, true, false), true},
        {"no session and read", row("api", "a", std::nullopt, false, false), false},
        {"working and unread", row("api", "a", AgentActivity::working, true), false},
        {"idle and unread", row("api", "a", AgentActivity::idle, true), false},
        {"no activity and unread", row("api", "a", std::nullopt, true), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WhatNeedsMeIntent::needsUser(c.row), c.needsUser) << c.name;
}

TEST(WhatNeedsMeIntent, AnswersInSidebarOrderOrSaysNothing) {
    EXPECT_EQ(WhatNeedsMeIntent::perform({}).dialog, "Nothing needs you.");

    RepositoryGroup api{Repository{"api", "/r/api"}, {}};
    // "quiet" is unread but still working, so it drops out and three of the four rows remain.
    api.items = {row("api", "main", AgentActivity::blocked, true),
                 row("api", "quiet", AgentActivity::working, true)};
    RepositoryGroup web{Repository{"web", "/r/web"}, {}};
    web.items = {row("web", "fix-login", AgentActivity::done, true),
                 row("web", "Fix the parser", std::nullopt, true, false)};
    // Puts the row under the pending folder in place of the path row() composed. It is still
    // counted and named in the answer.
    web.items.back().worktree.path = "/w/.pending/launch";
    auto answer = WhatNeedsMeIntent::perform({api, web});
    // Semicolons part the rows, since a state such as "done, unread" has a comma of its own.
    EXPECT_EQ(
        answer.dialog,
        "3 need you: api main, waiting on input; web fix-login, done, unread; web Fix the parser, no agent.");
    // The size is asserted first because indexing an empty vector is undefined.
    ASSERT_EQ(answer.worktrees.size(), 3u);
    EXPECT_EQ(answer.worktrees[0].id, "/w/api/main");

    auto one = WhatNeedsMeIntent::perform({web}).dialog;
    EXPECT_TRUE(one.starts_with("2 need you: web fix-login")) << one;
}

} // namespace
} // namespace corvanta

#include "Intents/StartSessionIntent.h"

namespace corvanta {
namespace {

// Model and effort go along just when the agent asked for is the stored one, where a missing or
// unknown stored agent reads as Claude. With "codex" stored, asking for Codex gives opus and high,
// while asking for Claude gives neither.
TEST(StartSessionIntent, PassesTheStoredModelAndEffortOnlyToTheAgentTheyBelongTo) {
    struct Case {
        const char* name;
        std::optional<std::string> storedAgent;
        AgentKind agent;
        std::optional<std::string> model;
        std::optional<std::string> effort;
    };
    const Case cases[] = {
        {"Claude stored, Claude asked", "claude", AgentKind::claudeCode, "opus", "high"},
        {"nothing stored reads as Claude", std::nullopt, AgentKind::claudeCode, "opus", "high"},
        {"an unknown agent reads as Claude", "gemini", AgentKind::claudeCode, "opus", "high"},
        {"Claude stored, Codex asked", "claude", AgentKind::codexCLI, std::nullopt, std::nullopt},
        {"Codex stored, Codex asked", "codex", AgentKind::codexCLI, "opus", "high"},
        {"Codex stored, Claude asked", "codex", AgentKind::claudeCode, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new store for each case, so the case with nothing stored does not see the agent of the
        // one before.
        InMemoryUserDefaults defaults;
        if (c.storedAgent)
            defaults.set("agentKind", *c.storedAgent);
        defaults.set("agentModel", std::string("opus"));
        defaults.set("agentEffort", std::string("high"));
        auto options = StartSessionIntent::launchOptions(c.agent, defaults);
        EXPECT_EQ(options.model, c.model) << c.name;
        EXPECT_EQ(options.effort, c.effort) << c.name;
    }
    InMemoryUserDefaults empty;
    empty.set("agentModel", std::string(""));
    EXPECT_EQ(StartSessionIntent::launchOptions(AgentKind::claudeCode, empty), AgentLaunchOptions{});
}

} // namespace
} // namespace corvanta
