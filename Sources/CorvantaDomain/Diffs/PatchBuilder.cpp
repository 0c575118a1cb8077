#include "CorvantaDomain/Diffs/PatchBuilder.h"

#include "CorvantaDomain/Diffs/GitPathQuoting.h"

#include <fmt/format.h>

namespace corvanta {

std::optional<std::string> PatchBuilder::hunkText(const DiffHunk& hunk, std::int64_t hunkIndex,
                                                  const DiffSelectionSet& selection) {
    std::string body;
    std::int64_t oldCount = 0;
    std::int64_t newCount = 0;
    bool anySelected = false;
    for (std::size_t j = 0; j < hunk.lines.size(); ++j) {
        const DiffLine& line = hunk.lines[j];
        const bool selected = selection.contains(DiffSelection{hunkIndex, static_cast<std::int64_t>(j)});
        char marker = ' ';
        switch (line.kind) {
        case DiffLine::Kind::deletion:
            // An unselected deletion stays deleted: it is no part of the worktree's text.
            if (!selected)
                continue;
            marker = '-';
            ++oldCount;
            anySelected = true;
            break;
        case DiffLine::Kind::addition:
            if (selected) {
                marker = '+';
                ++newCount;
                anySelected = true;
            } else {
                ++oldCount;
                ++newCount;
            }
            break;
        case DiffLine::Kind::context:
            ++oldCount;
            ++newCount;
            break;
        }
        body += marker;
        body += line.content;
        body += '\n';
    }
    if (!anySelected)
        return std::nullopt;
    // Both sides start at the new start: the worktree holds the hunk's new side.
    return fmt::format("@@ -{},{} +{},{} @@\n", hunk.newStart, oldCount, hunk.newStart, newCount) + body;
}

std::optional<std::string> PatchBuilder::reversePatch(const DiffFile& file,
                                                      const DiffSelectionSet& selection) {
    std::string hunks;
    for (std::size_t i = 0; i < file.hunks.size(); ++i)
        if (auto text = hunkText(file.hunks[i], static_cast<std::int64_t>(i), selection))
            hunks += *text;
    if (hunks.empty())
        return std::nullopt;
    // Names are written the way git writes them, quoted where they hold bytes that would end or
    // change the header line, so that git applies the patch to exactly this file.
    const std::string oldName = gitpath::quoted("a/" + file.path);
    const std::string newName = gitpath::quoted("b/" + file.path);
    return fmt::format("diff --git {0} {1}\n--- {0}\n+++ {1}\n", oldName, newName) + hunks;
}

} // namespace corvanta
