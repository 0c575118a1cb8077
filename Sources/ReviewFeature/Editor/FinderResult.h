#pragma once

#include "CorvantaDomain/Text/SearchHit.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// One result of an editor pane's file finder: a file by name, or a line of a file found by content.
struct FinderResult {
    std::string file;                 // relative to the worktree, as the listing or the search gives it
    std::optional<std::int64_t> line; // 1-based; none for a file-name result
    std::optional<std::string> preview;

    // The file, ":" and the line (0 when there is none).
    std::string id() const { return file + ":" + std::to_string(line.value_or(0)); }

    bool operator==(const FinderResult&) const = default;

    // Content searches start at this many characters.
    static constexpr std::size_t shortestContentQuery = 3;
    // File-name mode shows at most this many paths.
    static constexpr std::size_t mostFileNameResults = 12;

    // The best paths for a query, fuzzily; an empty query finds nothing.
    static std::vector<FinderResult> fileNameResults(const std::vector<std::string>& files,
                                                     std::string_view query);
    // A content hit, its line's text without spaces and tabs at either end.
    static FinderResult contentResult(const SearchHit& hit);
    // Whether a query is long enough to search contents with: counted in characters, not bytes.
    static bool searchesContentsFor(std::string_view query);
};

} // namespace corvanta
