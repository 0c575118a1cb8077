#pragma once

#include <string_view>

namespace corvanta {

// A row whose worktree path holds this is the placeholder of a launch still in progress: it has no
// folder on disk and is never remembered, cached, stacked or deleted from disk.
inline constexpr std::string_view placeholderMarker = "/.pending/";

inline bool isPlaceholderPath(std::string_view worktreePath) {
    return worktreePath.find(placeholderMarker) != std::string_view::npos;
}

} // namespace corvanta
