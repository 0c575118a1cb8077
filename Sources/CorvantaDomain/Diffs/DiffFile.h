#pragma once

#include "CorvantaDomain/Diffs/DiffHunk.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// One file of a diff. Its identity in lists is its path.
struct DiffFile {
    enum class Change { modified, added, deleted, renamed, copied, typeChanged };

    std::string path;
    bool isNew = false;
    std::vector<DiffHunk> hunks;
    // What git says of the file beside its lines; a file without lines (binary, empty, a rename or a
    // mode change alone) is still a file of the diff.
    Change change = Change::modified;
    // Where a renamed or copied file came from.
    std::optional<std::string> oldPath;
    // Six octal digits where git named them ("100644", "120000" a link, "160000" a submodule).
    std::string oldMode;
    std::string newMode;
    bool isBinary = false;
    // A binary file's size in bytes (the deleted side's for a deleted file), where it was read.
    std::optional<std::int64_t> size;
    // Whether the file added or deleted holds nothing.
    bool isEmpty = false;
    // Counted once from the hunks when the value is made.
    std::int64_t additions = 0;
    std::int64_t deletions = 0;

    DiffFile() = default;
    DiffFile(std::string path, std::vector<DiffHunk> hunks, bool isNew = false);

    const std::string& id() const { return path; }

    bool isLink() const { return (change == Change::deleted ? oldMode : newMode) == "120000"; }
    bool isSubmodule() const { return (change == Change::deleted ? oldMode : newMode) == "160000"; }
    // Both modes known, of files, and different: 100644 → 100755, or a file that became a link.
    bool changesMode() const;
    // The paths a commit of this file changes: its own, and where a rename came from.
    std::vector<std::string> committedPaths() const;
    // What the review says of the file beside its name, its parts joined by " · " ("new file · empty",
    // "renamed from a.txt", "binary, 12 bytes", "mode 100644 → 100755", "link", "submodule",
    // "deleted"); empty for a plain change of lines.
    std::string kindText() const;

    // The index of the first hunk whose new side holds the new-file line `containing`.
    std::optional<std::size_t> hunkIndex(std::optional<std::int64_t> containing) const;

    bool operator==(const DiffFile&) const = default;
};

} // namespace corvanta

template <> struct std::hash<corvanta::DiffFile> {
    std::size_t operator()(const corvanta::DiffFile& file) const noexcept {
        std::size_t seed = std::hash<std::string>{}(file.path);
        corvanta::hashCombine(seed, file.isNew ? 1 : 0);
        for (const auto& hunk : file.hunks)
            corvanta::hashCombine(seed, std::hash<corvanta::DiffHunk>{}(hunk));
        corvanta::hashCombine(seed, std::hash<std::int64_t>{}(file.additions));
        corvanta::hashCombine(seed, std::hash<std::int64_t>{}(file.deletions));
        corvanta::hashCombine(seed, static_cast<std::size_t>(file.change));
        corvanta::hashCombine(seed, std::hash<std::string>{}(file.oldPath.value_or("")));
        corvanta::hashCombine(seed, std::hash<std::string>{}(file.oldMode + file.newMode));
        corvanta::hashCombine(seed, (file.isBinary ? 2 : 0) + (file.isEmpty ? 1 : 0));
        corvanta::hashCombine(seed, std::hash<std::int64_t>{}(file.size.value_or(-1)));
        return seed;
    }
};
