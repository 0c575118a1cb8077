#pragma once

#include <optional>
#include <string>

namespace corvanta::rulefiles {

// The look before every git the host account runs at the files of rules git opens by itself at the
// top of a worktree (".gitignore", ".gitattributes", ".mailmap") and in the git directory
// ("info/exclude", "info/attributes", "info/sparse-checkout"). Agents write all of them; a named pipe
// there would hold git in open() for good, a link would lead git's read elsewhere. Each must be a
// regular file or absent. Rule files deeper in the tree cannot all be looked at before each run: the
// run's time limit ends those.

// A rule file that is there but is no regular file, and what it is instead.
struct Blocking {
    std::string file;
    // "a named pipe", "a symbolic link", "a folder", "a device", "a socket".
    std::string kind;
    bool operator==(const Blocking&) const = default;
};

// The first such file for a git run in `directory`, which may lie below the worktree's top; none when
// every one passes or `directory` is in no worktree.
std::optional<Blocking> firstBlocking(const std::string& directory);

// Throws RepositoryConfigCheck::Refused naming the file when there is one.
void require(const std::string& directory);

} // namespace corvanta::rulefiles
