#pragma once

// Where the review file list shows each conversation: after the hunk that holds its line, at the level
// of its file (no line, a line no hunk holds, or a finding of an outdated local review), or, for a path
// that is no file of the diff, in the closing block "Outside the selected diff". Paths compare exactly,
// letter case included.

#include "CorvantaDomain/Diffs/DiffFile.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace corvanta {

namespace ConversationPlacement {

// The hunk a conversation of the file sits under; none for the file level.
std::optional<std::size_t> place(const DiffFile& file, const ReviewThread& thread, bool atFileLevel = false);

// The local findings and the remote threads shown at one place of the file (a hunk, or none for the
// file level), each in its given order. The remote threads are those of the file's path already; the
// findings are filtered by path here.
std::vector<ReviewThread> localAt(const DiffFile& file, const std::vector<ReviewThread>& findings,
                                  bool isOutdated, std::optional<std::size_t> hunk);
std::vector<ReviewThread> remoteAt(const DiffFile& file, const std::vector<ReviewThread>& threads,
                                   std::optional<std::size_t> hunk);

struct Unplaced {
    std::vector<ReviewThread> local;
    std::vector<ReviewThread> remote;
    bool empty() const { return local.empty() && remote.empty(); }
};
// The conversations on paths that are no file of the diff.
Unplaced unplaced(const std::vector<DiffFile>& files, const std::vector<ReviewThread>& findings,
                  const std::vector<ReviewThread>& threads);

} // namespace ConversationPlacement

} // namespace corvanta
