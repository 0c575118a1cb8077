#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::rulefiles {

// The look before every git the host account runs at the files of rules git opens by itself: at the
// top of a worktree (".gitignore", ".gitattributes", ".mailmap"), in the git directory
// ("info/exclude", "info/attributes", "info/sparse-checkout"), and in the folders below the top
// (".gitignore", ".gitattributes"). Agents write all of them; a named pipe there would hold git in
// open() for good, a link at the top or in the git directory would lead git's read elsewhere (git
// itself does not follow one deeper down). Those at the top and in the git directory must be regular
// files or absent, those deeper no special file; the folders below are looked in up to `folderLimit`,
// and the run's time limit ends what a file deeper in a larger tree holds up.

// A rule file that is there but is no regular file, and what it is instead.
struct Blocking {
    std::string file;
    // "a named pipe", "a symbolic link", "a folder", "a device", "a socket".
    std::string kind;
    bool operator==(const Blocking&) const = default;
};

// Folders looked in below a worktree's top at most, the nearest first.
inline constexpr std::size_t folderLimit = 2000;

// What a reader of rule files opens by itself in the folders of a tree.
struct TreeReader {
    // The names it reads in every folder it goes into.
    std::vector<std::string_view> names;
    // Whether it reads a rule file through a link; git reads none below a worktree's top.
    bool followsLinks = false;
    // Whether it goes into ".git" folders and reads the "info/exclude" of every repository it meets,
    // "commondir" on the way to it; git does neither.
    bool readsRepositories = false;
};

// The first file `reader` opens by itself that is a named pipe, a socket or a device (or leads to one,
// for a reader that follows links), in `top` or the folders below it, breadth first: links to folders
// are not gone into, and no more than `most` folders are read. None when there is none, or `top`
// cannot be read.
std::optional<Blocking> firstSpecialBelow(const std::string& top, const TreeReader& reader,
                                          std::size_t most = folderLimit);

// The first such file for a git run in `directory`, which may lie below the worktree's top; none when
// every one passes or `directory` is in no worktree.
std::optional<Blocking> firstBlocking(const std::string& directory);

// Throws RepositoryConfigCheck::Refused naming the file when there is one.
void require(const std::string& directory);

} // namespace corvanta::rulefiles
