#pragma once

#include <string>

namespace corvanta {

// One git worktree, or a host directory: a directory of the user's own listed with a repository
// for a shell, an editor and a diff, where no agent runs.
struct Worktree {
    std::string repositoryName{};
    std::string repositoryPath{}; // the repository's main checkout
    std::string branch{};
    std::string path{}; // absolute; the worktree's identity
    bool isHostDirectory = false;

    const std::string& id() const { return path; }

    bool operator==(const Worktree&) const = default;
};

} // namespace corvanta
