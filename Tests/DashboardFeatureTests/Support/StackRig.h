#pragma once

// Branches built on each other in real repositories of a dashboard rig, and the rows the model reads
// of them.

#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <gtest/gtest.h>

namespace corvanta::testing {

// A linked worktree at "<worktrees>/<repository>/<folder>" on a new branch cut from `from`, with one
// commit of its own (made at `time`, seconds since 1970, when given), so that git sees it built on `from`.
inline std::string addBranchOn(const DashboardRig& rig, const Repository& repository,
                               const std::string& branch, const std::string& from, const std::string& folder,
                               std::optional<long> time = std::nullopt) {
    auto path = rig.worktrees + "/" + repository.name + "/" + folder;
    rig.sandbox.git(repository.path, {"worktree", "add", "-q", "-b", branch, path, from});
    rig.sandbox.recordWorktree(path, repository.path); // as the host records the worktrees it makes
    rig.sandbox.commitFile(path, branch + ".txt", branch + "\n", "Work on " + branch, time);
    return path;
}

// The row shown for the worktree path; fails the test when there is none.
inline WorktreeItem rowAt(const DashboardModel& model, const std::string& path) {
    for (const auto& group : model.groups())
        for (const auto& item : group.items)
            if (item.worktree.path == path)
                return item;
    ADD_FAILURE() << "no row for " << path;
    return WorktreeItem{};
}

// A repository "alpha" whose worktrees "lower", "middle" and "upper" hold b1 on main, b2 on b1 and
// b3 on b2.
struct ThreeBranchStack {
    Repository repository;
    std::string lower;
    std::string middle;
    std::string upper;

    explicit ThreeBranchStack(DashboardRig& rig, const std::string& name = "alpha")
        : repository(rig.makeRepository(name)) {
        lower = addBranchOn(rig, repository, "b1", "main", "lower");
        middle = addBranchOn(rig, repository, "b2", "b1", "middle");
        upper = addBranchOn(rig, repository, "b3", "b2", "upper");
    }
};

} // namespace corvanta::testing
