#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace corvanta {

// The identity of a worktree as a local review records it: the main repository it belongs to, the
// branch checked out, that branch's one open pull request and the GitHub repository it pushes to.
struct LocalReviewSource {
    // The main repository's path; the worktree's own path when that cannot be worked out.
    std::string repository;
    std::optional<std::string> branch;
    // The one open pull request of the branch, from cached listings only.
    std::optional<std::string> url;
    std::optional<std::string> headRepository; // "owner/name"

    bool operator==(const LocalReviewSource&) const = default;

    // The most of a worktree's ".git" file that is read: a "gitdir: " line is one path.
    static constexpr std::size_t gitFileLimit = 65536;

    // The main repository of a linked worktree, read from its ".git" file ("gitdir: <repository>/.git/
    // worktrees/<name>"); the worktree path itself for a main checkout or any file that is not such a
    // line. The agent writes the worktree: the file is read only when it is a regular file of at most
    // `gitFileLimit` bytes, never through a link and never waiting on a pipe.
    static std::string repositoryOf(const std::string& worktreePath);
};

} // namespace corvanta
