#pragma once

#include "CorvantaDomain/Kit/Date.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// What is known of the fork remote a worktree's branch pushes to.
struct ForkAnswer {
    enum class Kind { fork, unasked, origin };

    Kind kind = Kind::unasked;
    std::string owner{};  // for a fork: the remote's GitHub owner
    std::string remote{}; // for a fork: the remote's name

    static ForkAnswer fork(std::string owner, std::string remote) {
        return {Kind::fork, std::move(owner), std::move(remote)};
    }
    static ForkAnswer unasked() { return {}; }
    static ForkAnswer origin() { return {Kind::origin, {}, {}}; }

    bool operator==(const ForkAnswer&) const = default;
};

// Fork answers per worktree and branch, each valid while the repository's git configuration keeps
// the modification date it was read at. Shared by reference; never pruned.
class ForkRemotes {
public:
    // The stored answer when it was stored with exactly this date (both absent counts as equal),
    // else unasked.
    ForkAnswer answer(std::string_view worktreePath, std::string_view branch,
                      const std::optional<Date>& modified) const;
    // Replaces the key's entry. An unasked answer is not stored.
    void store(std::string_view worktreePath, std::string_view branch, ForkAnswer answer,
               const std::optional<Date>& modified);

private:
    struct Entry {
        ForkAnswer answer;
        std::optional<Date> modified;
    };
    static std::string key(std::string_view worktreePath, std::string_view branch);

    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

} // namespace corvanta
