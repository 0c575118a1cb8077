/*
 * Checks how the application's folders are derived from an account: its login name, home folder,
 * optional data folder and the folder that holds all homes. The host user's name shapes the shared
 * workspace and the sandbox home, while state and settings stay in the home of the account that
 * runs. Later tests cover folders overridden in the user defaults, the account given to each test,
 * and the variable that marks a sandbox session.
 */
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaDomain/Kit/HostUser.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(WorkspacePaths, PathsOfALoginName) {
    struct Case {
        std::string login;
        std::string host;
        std::string home;
    } cases[] = {
        {"alice", "alice", "/home/alice"},
        {"sandvault-alice", "alice", "/home/sandvault-alice"}, // the application run as the sandbox user
        {"sandvault-sandvault-x", "sandvault-x", "/home/sandvault-sandvault-x"}, // the prefix goes once
    };
    for (const auto& c : cases) {
        // For `sandvault-alice` the prefix is removed to find the host user, so the workspace is
        // /home/Shared/sv-alice, yet the state file stays under /home/sandvault-alice, the home
        // that was passed in.
        auto paths = WorkspacePaths::current({c.login, c.home, std::nullopt});
        EXPECT_EQ(paths.hostUser, c.host) << c.login;
        EXPECT_EQ(paths.sharedWorkspace, "/home/Shared/sv-" + c.host);
        EXPECT_EQ(paths.sandboxHome, "/home/sandvault-" + c.host);
        EXPECT_EQ(paths.metadataFile, c.home + "/.local/share/Corvanta/state.json");
        EXPECT_EQ(paths.appDirectory, c.home + "/.corvanta");
        EXPECT_EQ(paths.sharedWorkspace, sharedWorkspaceDirectory(c.host)); // where the performance log looks
    }
}

TEST(WorkspacePaths, FoldersBelowTheRoots) {
    auto paths = WorkspacePaths::current({"alice", "/home/alice", std::nullopt});
    EXPECT_EQ(paths.corvantaDirectory(), "/home/Shared/sv-alice/corvanta");
    EXPECT_EQ(paths.eventsDirectory(), "/home/Shared/sv-alice/corvanta/events");
    EXPECT_EQ(paths.promptsDirectory(), "/home/Shared/sv-alice/corvanta/prompts");
    EXPECT_EQ(paths.friendlyWorktreesDirectory(), "/home/Shared/sv-alice/corvanta/worktrees");
    EXPECT_EQ(paths.userTemplateDirectory(), "/home/Shared/sv-alice/user");
    // The two kinds of build keep their edits apart, so the expected folder depends on how the
    // test was built.
    EXPECT_EQ(paths.editsDirectory(), WorkspacePaths::isProductionBuild()
                                          ? "/home/alice/.corvanta/edits"
                                          : "/home/alice/.corvanta/edits-dev");
#ifndef CORVANTA_PRODUCTION
    EXPECT_FALSE(WorkspacePaths::isProductionBuild());
#endif
}

TEST(WorkspacePaths, RootsCanBeMoved) {
    struct Case {
        std::optional<std::string> dataHome;
        std::string metadataFile;
    } cases[] = {
        {"/t/data", "/t/data/Corvanta/state.json"},
        {"", "/t/home/.local/share/Corvanta/state.json"},         // empty: not set
        {"relative", "/t/home/.local/share/Corvanta/state.json"}, // relative: ignored
    };
    for (const auto& c : cases) {
        // The data folder replaces only `.local/share` below the home, and the last argument
        // replaces /home as the parent of the shared workspace and the sandbox home.
        auto paths = WorkspacePaths::current({"alice", "/t/home", c.dataHome, "/t/users"});
        EXPECT_EQ(paths, (WorkspacePaths{"alice", "/t/users/Shared/sv-alice", "/t/users/sandvault-alice",
                                         c.metadataFile, "/t/home/.corvanta"}));
    }
}

TEST(WorkspacePaths, OverriddenFoldersAreReadAtEveryCall) {
    // Made once, before any default is stored. The cases below change the defaults afterwards and
    // must still be seen, because the getters look them up when called.
    auto paths = WorkspacePaths::make("alice", "/w", "/s", "/m/state.json", "/app");
    EXPECT_EQ(paths.appDirectory, "/app");
    InMemoryUserDefaults defaults;
    struct Case {
        std::optional<nlohmann::json> stored;
        std::string worktrees, repositories;
    } cases[] = {
        {std::nullopt, "/w/worktrees", "/w/repositories"},
        {"", "/w/worktrees", "/w/repositories"}, // empty counts as not set
        {"/tmp/w/", "/tmp/w/", "/tmp/w/"},       // used as stored: trailing slash stays
        {" ~/code", " ~/code", " ~/code"},       // no trimming, no tilde expansion
    };
    for (const auto& c : cases) {
        // Both keys get the same value, so that where one is stored both folders are equal, and
        // where none counts each falls back to its own folder below the workspace.
        defaults.set("worktreesDirectory", c.stored);
        defaults.set("repositoriesDirectory", c.stored);
        EXPECT_EQ(paths.worktreesDirectory(defaults), c.worktrees);
        EXPECT_EQ(paths.repositoriesDirectory(defaults), c.repositories);
    }
}

TEST(WorkspacePaths, AnOmittedAppDirectoryIsTheAccountsOwn) {
    auto paths = WorkspacePaths::make("alice", "/w", "/s", "/m");
    EXPECT_TRUE(paths.appDirectory.ends_with("/.corvanta")) << paths.appDirectory;
    // Leaving out the last argument of make() must give the same folder as the running account.
    EXPECT_EQ(paths.appDirectory, WorkspacePaths::current().appDirectory);
    EXPECT_EQ(WorkspacePaths::current().hostUser, hostUserName(WorkspacePaths::Account::running().loginName));
}

// Every test runs on an account of its own: the application's folder, state, shared workspace and
// sandbox account are the test's, never the real account's.
TEST(WorkspacePaths, ATestsOwnAccountKeepsEveryPathAwayFromTheRealOne) {
    // HOME has to be set, since a std::string cannot be made from a null pointer.
    const std::string home = std::getenv("HOME");
    // The test account's home lies inside a folder of its own, and that parent also holds its
    // state and shared workspace.
    const std::string own = std::filesystem::path(home).parent_path().string();
    const auto paths = WorkspacePaths::current();
    EXPECT_EQ(paths.appDirectory, home + "/.corvanta");
    // The added slash keeps out a neighbour with the same beginning: /t/a1/x starts with /t/a but
    // not with /t/a/.
    EXPECT_TRUE(paths.metadataFile.starts_with(own + "/")) << paths.metadataFile;
    EXPECT_TRUE(paths.sharedWorkspace.starts_with(own + "/")) << paths.sharedWorkspace;
    EXPECT_NE(paths.hostUser, currentLoginName());
    EXPECT_TRUE(paths.sandboxHome.starts_with(own + "/users/sandvault-corvanta-test-")) << paths.sandboxHome;
}

TEST(WorkspacePaths, InsideTheSandboxWheneverTheSessionVariableExists) {
    struct Case {
        const char* value;
        bool inside;
    } cases[] = {{nullptr, false}, {"", true}, {"ABC", true}};
    // The variable's existence decides, not its content: set but empty still means inside. It is
    // looked up on each call, as the value changes between the cases.
    for (const auto& c : cases) {
        if (c.value)
            setenv("SV_SESSION_ID", c.value, 1);
        else
            unsetenv("SV_SESSION_ID");
        EXPECT_EQ(WorkspacePaths::isInsideSandbox(), c.inside) << (c.value ? c.value : "unset");
    }
    // The environment belongs to the whole process, so the last case's value must not reach tests
    // that run after this one.
    unsetenv("SV_SESSION_ID");
}

} // namespace
