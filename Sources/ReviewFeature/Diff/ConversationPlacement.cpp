/*
 * Sorts review conversations by where they belong in a diff. The per-place filters match a
 * conversation's path first and its computed place second, while unplaced gathers those whose path
 * matches no file. Results are copies in input order.
 */
#include "ReviewFeature/Diff/ConversationPlacement.h"

#include <unordered_set>

namespace corvanta::ConversationPlacement {

std::optional<std::size_t> place(const DiffFile& file, const ReviewThread& thread, bool atFileLevel) {
    if (atFileLevel)
        return std::nullopt;
    return file.hunkIndex(thread.line);
}

std::vector<ReviewThread> localAt(const DiffFile& file, const std::vector<ReviewThread>& findings,
                                  bool isOutdated, std::optional<std::size_t> hunk) {
    std::vector<ReviewThread> shown;
    // Two empty optionals compare equal, so asking with no hunk gathers the file-level findings.
    // With isOutdated set, place is empty for every finding: asking for hunk 0 then returns
    // nothing.
    for (const auto& finding : findings)
        if (finding.path == file.path && place(file, finding, isOutdated) == hunk)
            shown.push_back(finding);
    return shown;
}

std::vector<ReviewThread> remoteAt(const DiffFile& file, const std::vector<ReviewThread>& threads,
                                   std::optional<std::size_t> hunk) {
    std::vector<ReviewThread> shown;
    for (const auto& thread : threads)
        if (thread.path == file.path && place(file, thread) == hunk)
            shown.push_back(thread);
    return shown;
}

Unplaced unplaced(const std::vector<DiffFile>& files, const std::vector<ReviewThread>& findings,
                  const std::vector<ReviewThread>& threads) {
    // Collected once, so each conversation costs one hash lookup instead of a walk over the files.
    std::unordered_set<std::string> paths;
    for (const auto& file : files)
        paths.insert(file.path);
    Unplaced outside;
    for (const auto& finding : findings)
        if (!paths.contains(finding.path))
            outside.local.push_back(finding);
    for (const auto& thread : threads)
        if (!paths.contains(thread.path))
            outside.remote.push_back(thread);
    return outside;
}

} // namespace corvanta::ConversationPlacement
