#pragma once

#include "CorvantaData/GitHost/MirrorSettings.h"

#include <string>
#include <vector>

namespace corvanta {

// Worktrees the host made before it kept a record of each one it creates. Their only trustworthy
// trace is the host's own state document (the worktree of every session it started); the layout the
// host makes them in names their repository: "<worktrees folder>/<name>/<folder>" belongs to
// "<repositories folder>/<name>". Nothing the agent writes in the workspace is read to decide it.
struct WorktreeRecordImport {
    MirrorSettings mirrors;
    std::string worktreesDirectory;
    std::string repositoriesDirectory;

    // Whether the import already ran; a mark in the mirrors folder says so.
    bool hasRun() const;
    // Records each of `createdWorktrees` (paths from the state document) that lies where the host
    // makes worktrees and still is a folder there, unless already recorded, then leaves the mark.
    // Does nothing once the mark is there. Returns how many it recorded; a worktree that cannot be
    // recorded throws, leaving no mark, so that the next start tries again.
    int run(const std::vector<std::string>& createdWorktrees) const;
    // The repository checkout the host placed `worktree` for, when it lies in the worktrees folder as
    // "<name>/<folder>" and resolves to that same place; empty otherwise.
    std::string checkoutFor(const std::string& worktree) const;
};

} // namespace corvanta
