#pragma once

#include <string>

namespace corvanta {

// Where a worktree's branch is pushed: origin, the signed-in user's own fork (a remote named after
// the login), or the fork the branch already pushes to.
struct PushDestination {
    enum class Kind { origin, fork, contributorFork };

    Kind kind = Kind::origin;
    std::string owner{};      // fork and contributorFork: the fork's GitHub owner
    std::string remoteName{}; // contributorFork: the local remote, or in one fallback the fork's URL

    static PushDestination origin() { return {}; }
    static PushDestination fork(std::string owner) { return {Kind::fork, std::move(owner), {}}; }
    static PushDestination contributorFork(std::string owner, std::string remote) {
        return {Kind::contributorFork, std::move(owner), std::move(remote)};
    }

    // The git remote to push to.
    std::string remote() const;
    // The head a pull request names: the bare branch on origin, owner ":" branch on a fork.
    std::string head(const std::string& branch) const;

    bool operator==(const PushDestination&) const = default;
};

} // namespace corvanta
