/*
 * Builds real git repositories with linked worktrees in a temporary workspace, and makes the
 * overview readers over them. The constructor's steps depend on each other: repositories with a
 * commit come first, then their worktrees, then one worktree record is moved away and a host
 * directory is stored. The readers share the rig's store and git client and ask for the selected
 * path through a callback, so a test may change the selection after making them.
 */
#pragma once

// A shared workspace with two repositories: alpha with two linked worktrees in the worktrees
// folder, beta with a stray worktree folder (git no longer lists it) and a host directory.

#include "CorvantaData/Sessions/Overview/OverviewReading.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"

#include <filesystem>
#include <memory>
#include <string>

namespace corvanta::testing {

struct WorkspaceRig {
    SessionFixture fixture;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::string repositories = fixture.paths.sharedWorkspace + "/repositories";
    std::string worktrees = fixture.paths.sharedWorkspace + "/worktrees";
    std::string alpha = repositories + "/alpha";
    std::string beta = repositories + "/beta";
    std::string featureX = worktrees + "/alpha/feature-x";
    std::string featureY = worktrees + "/alpha/feature-y";
    std::string stray = worktrees + "/beta/lost";
    std::string hostFolder = fixture.sandbox / "host-checkout";
    std::optional<std::string> selected;
    std::shared_ptr<ReadPool> pool = std::make_shared<ReadPool>(8);

    WorkspaceRig() {
        std::filesystem::create_directories(repositories);
        makeRepository(alpha);
        makeRepository(beta);
        // Creates the branch and its folder in one go, starting from alpha's first commit.
        fixture.sandbox.git(alpha, {"worktree", "add", "-q", "-b", "feature-x", featureX});
        fixture.sandbox.git(alpha, {"worktree", "add", "-q", "-b", "feature-y", featureY});
        // Added the regular way first, so the folder holds a real checkout whose .git file points
        // at the record moved away next.
        fixture.sandbox.git(beta, {"worktree", "add", "-q", "-b", "lost", stray});
        // git forgets the worktree while its folder stays.
        std::filesystem::rename(beta + "/.git/worktrees/lost", fixture.sandbox / "forgotten-record");
        std::filesystem::create_directories(hostFolder);
        fixture.store.updatePersisting(
            [&](AppMetadata& record) { record.hostDirectories[beta] = {hostFolder}; });
    }

    void makeRepository(const std::string& path) const {
        std::filesystem::create_directories(path);
        // The branch is named here so that it does not depend on the machine's git settings.
        fixture.sandbox.git(path, {"init", "-q", "-b", "main"});
        fixture.sandbox.configure(path);
        fixture.sandbox.commitFile(path, "README", "hello\n", "Initial commit", 1'600'000'000);
    }

    Repository repository(const std::string& name) const {
        return Repository{name, repositories + "/" + name};
    }

    // The callback captures this rig, so the returned object must not be used after the rig is
    // gone.
    WorktreeItems items() {
        return WorktreeItems{fixture.git, fixture.store, [this] { return selected; }, Date::fromSeconds(0),
                             {},          pool};
    }
    // Each call passes a new cache object, so two results of this method do not share one.
    HostDirectories hosts() {
        return HostDirectories{fixture.store, fixture.paths, fixture.git, std::make_shared<HostFactsCache>(),
                               [this] { return selected; }};
    }
    RepositoryGroups groups() {
        return RepositoryGroups{fixture.git, fixture.paths, defaults, items(), hosts()};
    }
};

} // namespace corvanta::testing
