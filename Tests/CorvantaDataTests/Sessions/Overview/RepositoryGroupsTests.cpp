/*
 * Builds git repositories and worktree folders through WorkspaceRig and checks the rows
 * RepositoryGroups makes of them. A repository and a SidebarReading go into group(), which gathers
 * the main checkout, linked worktrees, strays and host folders and puts them in sidebar order. The
 * later tests take single steps of that path: which folders count as strays, which branch a
 * detached checkout shows, and how rows are sorted.
 */
#include "CorvantaDataTests/Sessions/WorkspaceRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::WorkspaceRig;

std::vector<std::string> paths(const RepositoryGroup& group) {
    std::vector<std::string> found;
    for (const auto& item : group.items)
        found.push_back(item.worktree.path);
    return found;
}

TEST(RepositoryGroupsTest, RowsAreTheMainCheckoutLinkedWorktreesStraysAndHostFoldersInSidebarOrder) {
    WorkspaceRig rig;
    auto groups = rig.groups();
    // feature-x has the newer commit, feature-y a running agent.
    rig.fixture.sandbox.commitFile(rig.featureX, "x.txt", "x\n", "Work on x", 1'700'000'000);
    // The reading is filled by hand: the one pane sits in feature-y's folder with a working agent,
    // which is enough to lift that row above the newer feature-x.
    SidebarReading reading;
    reading.metadata = rig.fixture.store.load();
    reading.panes = {
        SessionPane{"corvanta--alpha--feature-y--claude", "%7", false, AgentActivity::working, rig.featureY}};

    auto alpha = groups.group(rig.repository("alpha"), reading);
    EXPECT_EQ(paths(alpha), (std::vector<std::string>{rig.alpha, rig.featureY, rig.featureX}));
    EXPECT_EQ(alpha.defaultBranch, "main");
    EXPECT_EQ(alpha.repository, (Repository{"alpha", rig.alpha, std::nullopt}));
    EXPECT_EQ(alpha.items[0].worktree, (Worktree{"alpha", rig.alpha, "main", rig.alpha, false}));
    EXPECT_EQ(alpha.items[1].session->paneID, "%7");
    EXPECT_EQ(alpha.items[2].worktree.branch, "feature-x");
    EXPECT_EQ(alpha.items[2].lastActivityAt, 1'700'000'000);
    // The commit made above is the one that main lacks.
    EXPECT_EQ(alpha.items[2].aheadOfDefault, 1);

    auto beta = groups.group(rig.repository("beta"), reading);
    EXPECT_EQ(paths(beta), (std::vector<std::string>{rig.beta, rig.stray, rig.hostFolder}));
    EXPECT_EQ(beta.items[1].worktree, (Worktree{"beta", rig.beta, "lost", rig.stray, false}));
    EXPECT_TRUE(beta.items[2].worktree.isHostDirectory);
}

TEST(RepositoryGroupsTest, OnlyFoldersLinkedIntoAWorktreeRecordAreStrays) {
    WorkspaceRig rig;
    auto folder = rig.worktrees + "/beta";
    struct Case {
        std::string name;
        std::optional<std::string> link; // none: ".git" is a folder
        bool stray;
    };
    // A stray needs a ".git" file that starts with "gitdir: " and points into a "/worktrees/"
    // record; a trailing CR LF does no harm. The hidden folder has a well-formed link and is left
    // out for its name alone.
    const std::vector<Case> cases = {
        {"crlf", "gitdir: /elsewhere/repo/.git/worktrees/crlf\r\n", true},
        {"plain-folder", std::nullopt, false},
        {"no-record", "gitdir: /elsewhere/repo/.git\n", false},
        {"no-prefix", "/elsewhere/repo/.git/worktrees/x\n", false},
        {".hidden", "gitdir: /elsewhere/repo/.git/worktrees/hidden\n", false},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories(folder + "/" + c.name);
        if (c.link)
            testing::writeFile(folder + "/" + c.name + "/.git", *c.link);
        else
            std::filesystem::create_directories(folder + "/" + c.name + "/.git");
    }
    // A link planted in place of the ".git" file is not followed.
    std::filesystem::create_directories(folder + "/linked");
    // The target holds a line that would pass as a stray's, so only the symlink can be the reason
    // the folder is left out.
    testing::writeFile(rig.fixture.sandbox / "target", "gitdir: /elsewhere/repo/.git/worktrees/linked\n");
    std::filesystem::create_symlink(rig.fixture.sandbox / "target", folder + "/linked/.git");

    auto strays = rig.groups().strayWorktrees(rig.repository("beta"));
    // These are "crlf" and the stray the rig itself made. The repository under /elsewhere is never
    // created here, so the branch "crlf" cannot be read from its HEAD.
    ASSERT_EQ(strays.size(), 2u);
    // The row belongs to the repository it was found for, never to the one its ".git" file names.
    EXPECT_EQ(strays[0], (Worktree{"beta", rig.repository("beta").path, "crlf", folder + "/crlf", false}));
    EXPECT_EQ(strays[1].path, rig.stray);
    // No worktrees folder for the repository: no strays.
    EXPECT_TRUE(rig.groups().strayWorktrees(Repository{"gamma", "/nowhere"}).empty());
}

TEST(RepositoryGroupsTest, ADetachedMainCheckoutTakesTheBranchOfTheBaseRef) {
    WorkspaceRig rig;
    // A detached HEAD names no branch, so the base ref has to supply one.
    rig.fixture.sandbox.git(rig.alpha, {"checkout", "-q", "--detach"});
    auto groups = rig.groups();
    struct Case {
        std::optional<std::string> baseRef;
        std::string branch;
    };
    // Only the origin prefix is cut, in its long or short form: "origin/develop" gives "develop",
    // while "upstream/main" keeps its remote.
    const std::vector<Case> cases = {
        {"refs/remotes/origin/trunk", "trunk"}, {"origin/develop", "develop"}, {"release", "release"},
        {"upstream/main", "upstream/main"},     {std::nullopt, "main"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(groups.mainCheckout(rig.repository("alpha"), c.baseRef).branch, c.branch);
}

TEST(RepositoryGroupsTest, TheMainCheckoutStaysFirstAndActiveRowsLead) {
    auto row = [](std::string path, std::int64_t activity, std::optional<SessionStatus> status = std::nullopt,
                  bool dirty = false) {
        WorktreeItem item;
        item.worktree.path = std::move(path);
        item.lastActivityAt = activity;
        item.isDirty = dirty;
        if (status)
            item.session = AgentSession{"s", AgentKind::claudeCode, *status};
        return item;
    };
    // "main" has the lowest activity, so its first place cannot come from the time.
    auto ordered = RepositoryGroups::orderedRows({row("main", 1), row("old", 10), row("new", 30),
                                                  row("finished-dirty", 5, SessionStatus::finished, true),
                                                  row("finished-clean", 50, SessionStatus::finished),
                                                  row("running", 2, SessionStatus::running), row("tie", 30)});
    std::vector<std::string> order;
    for (const auto& item : ordered)
        order.push_back(item.worktree.path);
    // A finished session leads only while its worktree is dirty, so "finished-dirty" (5) joins
    // "running" (2) in the leading group, newest first. "finished-clean" (50) falls among the rest
    // and heads them by time alone, before 30, 30 and 10. The two rows at 30 stay in the order
    // they came in.
    EXPECT_EQ(order, (std::vector<std::string>{"main", "finished-dirty", "running", "finished-clean", "new",
                                               "tie", "old"}));
}

} // namespace
} // namespace corvanta
