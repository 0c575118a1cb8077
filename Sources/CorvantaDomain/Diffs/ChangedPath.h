#pragma once

// One entry of git's own list of changed paths ("--raw"): what a diff changes, path by path, whether
// or not it has lines to show (a binary file, an empty one, a rename, a mode change, a link, a
// submodule). Git writes the list a line an entry, with every name that holds a tab, a line end, a
// quote or (core.quotePath on) a byte above 0x7f quoted: the text stays ASCII, which passes the
// process runner's UTF-8 check unchanged where NUL-separated raw bytes would not, and the names read
// back are the exact bytes on disk.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

struct ChangedPath {
    // Git's letter: A added, C copied, D deleted, M modified, R renamed, T type changed.
    char status = 'M';
    // Six octal digits; "000000" for the side that has no file.
    std::string oldMode;
    std::string newMode;
    // Full object ids; all zeros for the side that has no file.
    std::string oldObject;
    std::string newObject;
    // The path after the change (a deleted file's own), decoded.
    std::string path;
    // Where a renamed or copied file came from.
    std::optional<std::string> oldPath;

    bool operator==(const ChangedPath&) const = default;

    static constexpr const char* linkMode = "120000";
    static constexpr const char* submoduleMode = "160000";
    static constexpr const char* noMode = "000000";
};

// The entries at the start of `text`, git's "--raw" list, and where the text after them starts (past
// the blank line git puts between the list and a patch that follows it). None when the text is not of
// that form: the answer is refused, never half read.
struct RawChanges {
    std::vector<ChangedPath> changes;
    std::size_t end = 0;
};
std::optional<RawChanges> parseRawChanges(std::string_view text);

// The entries as git lists them without rename detection: a rename is its old path deleted and its
// new path added, a copy its new path added.
std::vector<ChangedPath> withoutRenames(const std::vector<ChangedPath>& changes);

} // namespace corvanta
