/*
 * Builds the finder's results from two sources, ranked file names and content hits, and tells from
 * a query's length whether it is enough for a content search.
 */
#include "ReviewFeature/Editor/FinderResult.h"

#include "CorvantaDomain/Text/FuzzyMatcher.h"

namespace corvanta {

std::vector<FinderResult> FinderResult::fileNameResults(const std::vector<std::string>& files,
                                                        std::string_view query) {
    std::vector<FinderResult> results;
    // With nothing typed the list is hidden, and Return in an empty field must open nothing.
    if (query.empty())
        return results;
    // Each index points into `files`; results keep the ranking's order, so the limit cuts off its
    // tail.
    for (auto index : FuzzyMatcher::rankedIndices(files, query)) {
        if (results.size() == mostFileNameResults)
            break;
        results.push_back(FinderResult{files[index], std::nullopt, std::nullopt});
    }
    return results;
}

FinderResult FinderResult::contentResult(const SearchHit& hit) {
    const auto first = hit.text.find_first_not_of(" \t");
    std::string preview;
    // A blank line keeps an empty preview, not none as for a file name. For "\t a b " the first is
    // 2 and the last 4, so 3 characters remain: "a b".
    if (first != std::string::npos)
        preview = hit.text.substr(first, hit.text.find_last_not_of(" \t") - first + 1);
    return FinderResult{hit.file, hit.line, std::move(preview)};
}

bool FinderResult::searchesContentsFor(std::string_view query) {
    std::size_t characters = 0;
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so "äö" counts as 2, not 4, and stays below
    // the minimum of 3.
    for (unsigned char byte : query)
        if ((byte & 0xC0) != 0x80)
            ++characters;
    return characters >= shortestContentQuery;
}

} // namespace corvanta
