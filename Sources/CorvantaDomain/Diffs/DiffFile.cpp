#include "CorvantaDomain/Diffs/DiffFile.h"

namespace corvanta {

DiffFile::DiffFile(std::string path, std::vector<DiffHunk> hunks, bool isNew)
    : path(std::move(path)), isNew(isNew), hunks(std::move(hunks)) {
    for (const auto& hunk : this->hunks) {
        for (const auto& line : hunk.lines) {
            if (line.kind == DiffLine::Kind::addition)
                ++additions;
            else if (line.kind == DiffLine::Kind::deletion)
                ++deletions;
        }
    }
}

std::optional<std::size_t> DiffFile::hunkIndex(std::optional<std::int64_t> containing) const {
    if (!containing)
        return std::nullopt;
    const std::int64_t line = *containing;
    for (std::size_t index = 0; index < hunks.size(); ++index) {
        const DiffHunk& hunk = hunks[index];
        if (line < hunk.newStart)
            continue;
        std::uint64_t newSideLines = 0;
        for (const auto& hunkLine : hunk.lines)
            if (hunkLine.kind != DiffLine::Kind::deletion)
                ++newSideLines;
        // Unsigned difference: exact for line >= newStart even where the signed one would overflow.
        const std::uint64_t offset =
            static_cast<std::uint64_t>(line) - static_cast<std::uint64_t>(hunk.newStart);
        if (offset < newSideLines)
            return index;
    }
    return std::nullopt;
}

} // namespace corvanta
