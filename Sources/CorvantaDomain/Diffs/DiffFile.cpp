/*
 * Derives what is shown and looked up about a diff file from its hunks, modes and kind of change.
 * The constructor counts the added and deleted lines once, so changing the hunks later leaves
 * those counts as they were. The other methods read the current fields, so a caller may set the
 * modes, size and change after construction.
 */
#include "CorvantaDomain/Diffs/DiffFile.h"

namespace corvanta {

DiffFile::DiffFile(std::string path, std::vector<DiffHunk> hunks, bool isNew)
    : path(std::move(path)), isNew(isNew), hunks(std::move(hunks)),
      change(isNew ? Change::added : Change::modified) {
    // this-> is needed because the parameter of the same name has already been moved from.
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

bool DiffFile::changesMode() const {
    // An all-zero mode means that side has no file, so an addition or deletion is not a mode
    // change.
    auto known = [](const std::string& mode) { return !mode.empty() && mode != "000000"; };
    return known(oldMode) && known(newMode) && oldMode != newMode;
}

std::vector<std::string> DiffFile::committedPaths() const {
    std::vector<std::string> paths{path};
    // A copy's source is left out because the copy does not change it.
    if (change == Change::renamed && oldPath)
        paths.push_back(*oldPath);
    return paths;
}

std::string DiffFile::kindText() const {
    std::vector<std::string> parts;
    if (change == Change::added)
        parts.emplace_back("new file");
    else if (change == Change::deleted)
        parts.emplace_back("deleted");
    else if (change == Change::renamed && oldPath)
        parts.push_back("renamed from " + *oldPath);
    else if (change == Change::copied && oldPath)
        parts.push_back("copied from " + *oldPath);
    if (isSubmodule())
        parts.emplace_back("submodule");
    else if (isLink())
        parts.emplace_back("link");
    // Binary takes precedence over empty, and the size is added only where it is known.
    if (isBinary)
        parts.push_back(size ? "binary, " + std::to_string(*size) + (*size == 1 ? " byte" : " bytes")
                             : std::string("binary"));
    else if (isEmpty)
        parts.emplace_back("empty");
    if (changesMode())
        parts.push_back("mode " + oldMode + " \u2192 " + newMode);
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : " \u00b7 ") + part;
    return text;
}

} // namespace corvanta
