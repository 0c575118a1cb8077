#pragma once

#include <string>
#include <string_view>

namespace corvanta {

// One git worktree, or a host directory: a directory of the user's own listed with a repository
// for a shell, an editor and a diff, where no agent runs.
struct Worktree {
    std::string repositoryName{};
    std::string repositoryPath{}; // the repository's main checkout
    std::string branch{};
    std::string path{}; // absolute; the worktree's identity
    bool isHostDirectory = false;

    // The folder every launch placeholder's path passes through. No such folder exists on disk: a
    // path holding it names the row of a launch still under way, or of one that failed.
    static constexpr std::string_view placeholderMarker = "/.pending/";

    static bool isPlaceholderPath(std::string_view worktreePath) {
        return worktreePath.find(placeholderMarker) != std::string_view::npos;
    }

    const std::string& id() const { return path; }
    bool isPlaceholder() const { return isPlaceholderPath(path); }

    bool operator==(const Worktree&) const = default;
};

} // namespace corvanta
