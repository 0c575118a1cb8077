#pragma once

#include "CorvantaDomain/Diffs/ChangedPath.h"
#include "CorvantaDomain/Diffs/DiffFile.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta {

// Reads the text git prints for a diff or a commit's patch. It never fails: text it does not
// understand yields fewer files, or none. A file's path is the exact name on disk: names git quoted
// are decoded.
class DiffParser {
public:
    static std::vector<DiffFile> parse(std::string_view text);
    // One file for each of git's changed paths, in their order, with the lines of `patch` (the same
    // diff's patch) where it has a section for that path: git's list decides which files there are, so
    // a file without lines to show (binary, empty, renamed, a mode change, -w's whitespace alone) is
    // listed all the same.
    static std::vector<DiffFile> parse(const std::vector<ChangedPath>& changes, std::string_view patch);

private:
    // The old and new start numbers of a hunk header line.
    static std::pair<std::int64_t, std::int64_t> hunkStarts(std::string_view header);
    // One hunk line by its first byte, or none for a line that is not part of the hunk's text.
    static std::optional<DiffLine> diffLine(std::string_view line);
};

} // namespace corvanta
