/*
 * Checks how sidebar contents become entities that can be listed, looked up by identifier and
 * searched by text, and which state text a worktree gets. One fixture of three groups is handed to
 * both query classes, so the expected lists follow the order of groups and rows in it. Results are
 * compared by entity id, and here the ids are paths. The last test builds the queries without a
 * fixture and needs the shared dependencies to be still unset.
 */
#include "Intents/RepositoryQuery.h"
#include "Intents/WorktreeQuery.h"
#include "Shell/AppDependencies.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// The repository path is derived from its name, so row("api", ...) belongs to /r/api, the path
// sidebar() gives that group.
WorktreeItem row(std::string repository, std::string branch, std::string path,
                 std::optional<AgentSession> session = std::nullopt, bool unread = false) {
    WorktreeItem item;
    // repository is read twice here, so it is copied, while branch and path are used once and can
    // be moved.
    item.worktree = Worktree{repository, "/r/" + repository, std::move(branch), std::move(path)};
    item.session = std::move(session);
    item.hasUnread = unread;
    return item;
}

// Activity and status are set independently, so a case can combine a finished session with the
// activity it last had.
AgentSession session(std::optional<AgentActivity> activity, SessionStatus status = SessionStatus::running) {
    AgentSession value;
    value.name = "s";
    value.status = status;
    value.activity = activity;
    return value;
}

// The main checkout has the same path as its repository, one row lies under /w/.pending, and
// "Loginator" has no rows and a path that differs from its name. The searches below depend on
// these details.
std::vector<RepositoryGroup> sidebar() {
    RepositoryGroup api{Repository{"api", "/r/api"}, {}};
    api.items = {row("api", "main", "/r/api"),
                 row("api", "fix-login", "/w/api/fix-login", session(AgentActivity::working)),
                 row("api", "Prompt being launched", "/w/.pending/abc")};
    RepositoryGroup empty{Repository{"Loginator", "/r/login-tools"}, {}};
    RepositoryGroup web{Repository{"web", "/r/web"}, {}};
    web.items = {row("web", "docs", "/w/web/docs", session(AgentActivity::blocked))};
    return {api, empty, web};
}

// The auto parameter makes this a template that serves both entity types. Order and repeats are
// kept, so comparing the result checks those too.
std::vector<std::string> ids(const auto& entities) {
    std::vector<std::string> out;
    for (const auto& entity : entities)
        out.push_back(entity.id);
    return out;
}

// A missing session decides first, then a finished status, then the activity. Finished while
// working therefore reads "agent exited", and the unread mark changes the text for a done agent
// alone.
TEST(WorktreeEntity, StateTextFollowsTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        std::optional<AgentSession> session;
        bool unread;
        const char* state;
    };
    const Case cases[] = {
        {"no session", std::nullopt, true, "no agent"},
        {"finished while working", session(AgentActivity::working, SessionStatus::finished), false,
         "agent exited"},
        {"finished without activity", session(std::nullopt, SessionStatus::finished), true, "agent exited"},
        {"working", session(AgentActivity::working), true, "working"},
        {"idle", session(AgentActivity::idle), false, "idle"},
        {"done and unread", session(AgentActivity::done), true, "done, unread"},
        {"done and read", session(AgentActivity::done), false, "done"},
        {"blocked and read", session(AgentActivity::blocked), false, "waiting on input"},
        {"blocked and unread", session(AgentActivity::blocked), true, "waiting on input"},
        {"running without activity", session(std::nullopt), false, "connected"},
    };
    for (const auto& c : cases) {
        auto entity = WorktreeEntity::of(row("api", "fix-login", "/w/x", c.session, c.unread));
        EXPECT_EQ(entity.state, c.state) << c.name;
        EXPECT_EQ(entity.subtitle(), c.state) << c.name;
        EXPECT_EQ(entity.title(), "api: fix-login") << c.name;
    }
}

TEST(RepositoryQuery, ResolvesAndSearchesInSidebarOrder) {
    RepositoryQuery query(sidebar());
    // The group without rows is suggested as well.
    EXPECT_EQ(ids(query.suggestedEntities()),
              (std::vector<std::string>{"/r/api", "/r/login-tools", "/r/web"}));
    struct Case {
        std::vector<std::string> identifiers;
        std::vector<std::string> expected;
    };
    const Case lookups[] = {
        {{"/r/web", "/r/api"}, {"/r/api", "/r/web"}}, // reverse order comes back in sidebar order
        {{"/r/web", "/r/web"}, {"/r/web"}},           // a repeated identifier answers once
        {{"/r/nowhere", "/r/api/"}, {}},              // only exact paths
        {{"/r/login-tools"}, {"/r/login-tools"}},     // a group without rows is still a repository
    };
    for (const auto& c : lookups)
        EXPECT_EQ(ids(query.entities(c.identifiers)), c.expected);

    // "login" does not bring up /r/api, although a row of that group is on the branch fix-login:
    // rows play no part in this search.
    const std::pair<std::string, std::vector<std::string>> searches[] = {
        {"API", {"/r/api"}},
        {"login", {"/r/login-tools"}}, // by name: "Loginator"
        {"tools", {}},                 // never by path
        {"", {}},                      // the empty text matches nothing
    };
    for (const auto& [text, expected] : searches)
        EXPECT_EQ(ids(query.entitiesMatching(text)), expected) << text;
}

TEST(WorktreeQuery, LeavesPlaceholdersOutOfListsButFindsThemByPath) {
    WorktreeQuery query(sidebar());
    // Three of the four rows are listed, flattened across the groups, and the one under
    // /w/.pending is left out.
    EXPECT_EQ(ids(query.all()), (std::vector<std::string>{"/r/api", "/w/api/fix-login", "/w/web/docs"}));
    // Asserted because the next line dereferences the result.
    ASSERT_TRUE(query.item("/w/.pending/abc"));
    EXPECT_TRUE(query.item("/w/.pending/abc")->isPlaceholder());
    // /w/api is just the folder above a worktree, and a leading part of a path does not match.
    EXPECT_FALSE(query.item("/w/api"));
    EXPECT_TRUE(query.entities({"/w/.pending/abc"}).empty());

    const std::pair<std::string, std::vector<std::string>> searches[] = {
        {"LOGIN", {"/w/api/fix-login"}},         // by branch, ignoring case
        {"WEB", {"/w/web/docs"}},                // by repository name
        {"api", {"/r/api", "/w/api/fix-login"}}, // in sidebar order
        {"Prompt", {}},                          // the placeholder's name is not searched
        {"", {}},
    };
    for (const auto& [text, expected] : searches)
        EXPECT_EQ(ids(query.entitiesMatching(text)), expected) << text;
    // Asked for in reverse, answered in sidebar order.
    EXPECT_EQ(ids(query.entities({"/w/web/docs", "/w/api/fix-login"})),
              (std::vector<std::string>{"/w/api/fix-login", "/w/web/docs"}));
}

TEST(IntentQueries, AreEmptyBeforeTheApplicationHasBuiltItsServices) {
    // If something earlier in this process had left dependencies behind, the queries could read
    // those, so the test stops here in that case.
    ASSERT_EQ(AppDependencies::shared(), nullptr);
    EXPECT_TRUE(RepositoryQuery().suggestedEntities().empty());
    EXPECT_TRUE(WorktreeQuery().all().empty());
    EXPECT_FALSE(WorktreeQuery().item("/r/api"));
}

} // namespace
} // namespace corvanta
