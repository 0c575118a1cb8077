#pragma once

// What a repository's own ref files say, read without git where they say it plainly. Every process
// start counts on a review's read; these answers spare one. The agent writes these files: an answer
// here chooses only what a read compares against, and a commit asks git for HEAD again.

#include <optional>
#include <string>

namespace corvanta::reffiles {

// Where a repository keeps its refs: HEAD in its git directory, the rest in the common one.
struct Repository {
    std::string gitDirectory;
    std::string commonDirectory;
};
// None for a folder that is no repository's top or git directory, or where a link is on the way.
std::optional<Repository> repository(const std::string& worktreePath);

// HEAD: the commit id it comes to and the full name of the branch it names (none when detached).
struct Head {
    std::string id;
    std::optional<std::string> branch;
    bool operator==(const Head&) const = default;
};

// None wherever only git can tell: an unborn or packed branch, a symbolic ref past HEAD, a link, a
// file in any other form.
std::optional<Head> head(const Repository& repository);

// Whether the full ref name `ref` ("refs/…") exists, by its loose file or the packed list; none where
// only git can tell.
std::optional<bool> exists(const Repository& repository, const std::string& ref);

} // namespace corvanta::reffiles
