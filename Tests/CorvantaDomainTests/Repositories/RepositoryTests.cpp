#include "CorvantaDomain/Repositories/GitHubRemote.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// A GitHub name only where git itself would reach that repository on GitHub: the host exactly, no
// port, no user-info but ssh's "git@", and a path of exactly owner/name.
TEST(GitHubRemote, FullName) {
    struct Case {
        const char* url;
        std::optional<std::string> fullName;
    } cases[] = {
        {"https://github.com/acme/app.git", "acme/app"},
        {"https://github.com/acme/app", "acme/app"},
        {"https://GitHub.com/acme/app", "acme/app"},
        {"https://github.com/acme/app.GIT", "acme/app.GIT"},
        {"https://github.com/acme/my.app-2_x.git", "acme/my.app-2_x"},
        {"ssh://git@github.com/acme/app.git", "acme/app"},
        {"ssh://github.com/acme/app", "acme/app"},
        {"git+ssh://git@github.com/acme/app.git", "acme/app"},
        {"git@github.com:acme/app.git", "acme/app"},
        {"git@GITHUB.COM:acme/app", "acme/app"},
        {"github.com:acme/app", "acme/app"},
        // Git would go elsewhere, or to another repository than the text suggests.
        {"https://github.com:@127.0.0.1:9/victim/look.git", std::nullopt},
        {"https://github.com@127.0.0.1/victim/look.git", std::nullopt},
        {"https://user:token@github.com/acme/app.git", std::nullopt},
        {"https://git@github.com/acme/app.git", std::nullopt},
        {"https://github.com:443/acme/app.git", std::nullopt},
        {"https://github.com:/acme/app.git", std::nullopt},
        {"https://github.com./acme/app", std::nullopt},
        {"ext::sh -c touch% /tmp/x ://github.com/victim/A", std::nullopt},
        {"ext::sh -c id% >&2 ://github.com/victim/A", std::nullopt},
        {"fd::3 github.com/victim/A", std::nullopt},
        {"https::https://github.com/acme/app", std::nullopt},
        {"https://github.com/victim/app/../../victim2/secret.git", std::nullopt},
        {"https://github.com/acme/app/tree/main", std::nullopt},
        {"https://github.com//acme//app//", std::nullopt},
        {"https://github.com/acme/app/", std::nullopt},
        {"https://github.com/./app", std::nullopt},
        {"https://github.com/../app", std::nullopt},
        {"https://github.com/acme/..", std::nullopt},
        {"https://github.com/acme/%2e%2e", std::nullopt},
        {"https://github.com/acme/app?x=1", std::nullopt},
        {"https://github.com/-acme/app", std::nullopt},
        {"ssh://git@github.com/acme/app%2F..%2F..%2Fother/x", std::nullopt},
        {"ssh://git@github.com:22/acme/app.git", std::nullopt},
        {"ssh://evil@github.com/acme/app.git", std::nullopt},
        {"evil@github.com:acme/app.git", std::nullopt},
        {"git@github.com:/acme/app.git", std::nullopt},
        // Git drops the brackets around an scp-like host.
        {"git@[github.com]:acme/app.git", "acme/app"},
        {"HTTPS://github.com/acme/app", std::nullopt},
        {"http://github.com/acme/app", std::nullopt},
        {"git://github.com/acme/app", std::nullopt},
        {"https://github.com/acme", std::nullopt},
        {"https://github.com/acme/.git", std::nullopt},
        {"https://github.com", std::nullopt},
        {"https://github.com/", std::nullopt},
        {"https://github.company.com/acme/app", std::nullopt},
        {"https://github.com.evil.org/acme/app", std::nullopt},
        {"https://api.github.com/acme/app", std::nullopt},
        {"https://notgithub.com/acme/app", std::nullopt},
        {"git@ghe.example.com:acme/app.git", std::nullopt},
        // A folder on this machine, whatever it is named.
        {"github.com/acme/app", std::nullopt},
        {"/srv/mirrors/github.com/acme/app.git", std::nullopt},
        {"file:///srv/github.com/acme/app", std::nullopt},
        {"file://github.com/acme/app", std::nullopt},
        {"../github.com/acme/app", std::nullopt},
        // "github.com" inside a path is a folder, not the host.
        {"https://git.example.org/mirror/github.com/acme/app.git", std::nullopt},
        {"ssh://git@git.example.org/github.com/acme/app.git", std::nullopt},
        {"https://git.example.org/x@github.com/acme/app", std::nullopt},
        {"git@git.example.org:github.com/acme/app", std::nullopt},
        {"origin", std::nullopt},
        {"", std::nullopt},
    };
    for (auto& c : cases) {
        EXPECT_EQ(GitHubRemote::fullNameOfURL(c.url), c.fullName) << c.url;
        auto owner = c.fullName ? std::optional<std::string>(c.fullName->substr(0, c.fullName->find('/')))
                                : std::nullopt;
        EXPECT_EQ(GitHubRemote::ownerOfURL(c.url), owner) << c.url;
    }
}

// A page of GitHub's site names the repository of the first two pieces of its path.
TEST(GitHubRemote, FullNameOfLink) {
    struct Case {
        const char* link;
        std::optional<std::string> fullName;
    } cases[] = {
        {"https://github.com/acme/app/pull/12", "acme/app"},
        {"https://github.com/acme/app/actions/runs/1/job/2", "acme/app"},
        {"https://github.com/acme/app", "acme/app"},
        {"https://github.com/acme/app?tab=x", "acme/app"},
        {"https://github.com/acme/app.git/pull/1", "acme/app.git"},
        {"https://github.com:@127.0.0.1:9/acme/app/pull/1", std::nullopt},
        {"https://user@github.com/acme/app/pull/1", std::nullopt},
        {"https://github.com/acme/../other/pull/1", std::nullopt},
        {"https://github.com/acme", std::nullopt},
        {"https://github.com.evil.org/acme/app/pull/1", std::nullopt},
        {"http://github.com/acme/app/pull/1", std::nullopt},
        {"git@github.com:acme/app", std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(GitHubRemote::fullNameOfLink(c.link), c.fullName) << c.link;
}

TEST(GitHubRemote, IsURL) {
    struct Case {
        const char* remote;
        bool isURL;
    } cases[] = {{"origin", false},         {"upstream", false},     {"git@github.com:a/b", true},
                 {"https://x.org/a", true}, {"../other/repo", true}, {"my-fork", false}};
    for (auto& c : cases)
        EXPECT_EQ(GitHubRemote::isURL(c.remote), c.isURL) << c.remote;
}

TEST(Repository, OwnerAndName) {
    Repository repo{"app", "/r/app", "Acme/App"};
    EXPECT_EQ(repo.owner(), "Acme");
    EXPECT_TRUE(repo.isNamed("acme/app"));
    EXPECT_TRUE(repo.isNamed("ACME/APP"));
    EXPECT_FALSE(repo.isNamed("acme/app2"));
    Repository unnamed{"app", "/r/app", std::nullopt};
    EXPECT_EQ(unnamed.owner(), std::nullopt);
    EXPECT_FALSE(unnamed.isNamed(""));
    EXPECT_EQ((Repository{"a", "/a", "//x//y"}).owner(), "x");
    EXPECT_EQ((Repository{"a", "/a", "//"}).owner(), std::nullopt);
}

AgentSession session(SessionStatus status, std::optional<AgentActivity> activity = std::nullopt) {
    return AgentSession{
        "corvanta--app--main--claude", AgentKind::claudeCode, status, "%1", activity, std::nullopt};
}

WorktreeItem row(std::string path, std::optional<AgentSession> s = std::nullopt, bool dirty = false) {
    WorktreeItem item;
    item.worktree = Worktree{"app", "/r/app", "main", std::move(path), false};
    item.session = std::move(s);
    item.isDirty = dirty;
    return item;
}

TEST(WorktreeItem, ActiveAndActionable) {
    using S = SessionStatus;
    using A = AgentActivity;
    struct Case {
        const char* name;
        std::optional<AgentSession> session;
        bool dirty;
        bool active;
        bool actionable; // with hasUnread set
    } cases[] = {
        {"no session", std::nullopt, true, false, true},
        {"running, clean", session(S::running, A::working), false, true, false},
        {"running idle", session(S::running, A::idle), false, true, false},
        {"running, no activity", session(S::running), false, true, false},
        {"running done", session(S::running, A::done), false, true, true},
        {"running blocked", session(S::running, A::blocked), false, true, true},
        {"finished, dirty", session(S::finished, A::working), true, true, true},
        {"finished, clean", session(S::finished), false, false, true},
    };
    for (auto& c : cases) {
        auto item = row("/r/app", c.session, c.dirty);
        EXPECT_EQ(item.isActive(), c.active) << c.name;
        EXPECT_FALSE(item.hasActionableUnread()) << c.name;
        item.hasUnread = true;
        EXPECT_EQ(item.hasActionableUnread(), c.actionable) << c.name;
    }
}

TEST(WorktreeItem, CopiesKeepOtherFields) {
    auto item = row("/r/app-x", session(SessionStatus::running), true);
    item.aheadOfUpstream = 2;
    item.lastActivityAt = 99;
    auto renamed = item.renamed("feature");
    EXPECT_EQ(renamed.worktree.branch, "feature");
    renamed.worktree.branch = "main";
    EXPECT_EQ(renamed, item);
    auto bare = item.withoutSession();
    EXPECT_EQ(bare.session, std::nullopt);
    EXPECT_EQ(bare.withSession(item.session), item);
}

RepositoryGroup group(std::vector<WorktreeItem> items) {
    return RepositoryGroup{Repository{"app", "/r/app", "acme/app"}, std::move(items), "main"};
}

WorktreeItem checkout(bool dirty, std::optional<std::int64_t> ahead, std::optional<std::int64_t> behind) {
    auto item = row("/r/app", std::nullopt, dirty);
    item.aheadOfDefault = ahead;
    item.behindDefault = behind;
    return item;
}

TEST(RepositoryGroup, DeletionBlocker) {
    auto host = row("/home/me/notes");
    host.worktree.isHostDirectory = true;
    struct Case {
        const char* name;
        RepositoryGroup group;
        std::optional<std::string> blocker;
    } cases[] = {
        {"clean checkout", group({checkout(false, 0, 7)}), std::nullopt},
        {"one worktree while an agent runs",
         group({row("/r/app", session(SessionStatus::running)), row("/r/app-x")}), "1 worktree still exists"},
        {"two worktrees", group({row("/r/app-x"), row("/r/app-y")}), "2 worktrees still exist"},
        {"host directory counts", group({checkout(false, 0, 0), host}), "1 worktree still exists"},
        {"agent running", group({row("/r/app", session(SessionStatus::running))}),
         "an agent is still running"},
        {"no items", group({}), "the checkout has not been read yet"},
        {"dirty", group({checkout(true, 0, 0)}), "the checkout has uncommitted or untracked files"},
        {"unknown ahead", group({checkout(false, std::nullopt, 0)}),
         "where the checkout stands against origin is unknown"},
        {"unknown behind", group({checkout(false, 0, std::nullopt)}),
         "where the checkout stands against origin is unknown"},
        {"ahead", group({checkout(false, 3, 0)}),
         "the checkout is 3 ahead and 0 behind origin's default branch"},
        {"finished session, clean", group({row("/r/app", session(SessionStatus::finished))}),
         "where the checkout stands against origin is unknown"},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.group.deletionBlocker(), c.blocker) << c.name;
}

TEST(RepositoryGroup, GroupHolding) {
    RepositoryGroup app{
        Repository{"app", "/r/app", std::nullopt}, {row("/r/app"), row("/r/app-x")}, std::nullopt};
    RepositoryGroup other{Repository{"other", "/r/other", std::nullopt}, {row("/r/other")}, std::nullopt};
    std::vector<RepositoryGroup> groups{other, app};

    EXPECT_EQ(groupHolding(groups, row("/r/app-x")), app);
    auto pending = row("/r/app/.pending/fix-login");
    EXPECT_EQ(groupHolding(groups, pending), app);
    auto listedElsewhere = row("/r/other");
    EXPECT_EQ(groupHolding(groups, listedElsewhere), other); // listed row wins over repository path
    auto stray = row("/x");
    stray.worktree.repositoryPath = "/r/none";
    EXPECT_EQ(groupHolding(groups, stray), std::nullopt);
}

} // namespace
