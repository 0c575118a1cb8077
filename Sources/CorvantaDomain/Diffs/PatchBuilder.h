#pragma once

#include "CorvantaDomain/Diffs/DiffFile.h"
#include "CorvantaDomain/Diffs/DiffSelection.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta {

// Builds the patch that, applied in reverse to the worktree, discards the selected lines of a file's
// diff: selected additions are removed, selected deletions restored, everything else kept.
class PatchBuilder {
public:
    // None when no line of the file is selected.
    static std::optional<std::string> reversePatch(const DiffFile& file, const DiffSelectionSet& selection);

private:
    static std::optional<std::string> hunkText(const DiffHunk& hunk, std::int64_t hunkIndex,
                                               const DiffSelectionSet& selection);
};

} // namespace corvanta
