/*
 * Cuts a path at its slashes in one pass.
 */
#include "CorvantaDomain/Kit/PathNames.h"

namespace corvanta {

std::vector<std::string> pathNames(std::string_view path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // With no slash left, `end` becomes the size and `start` passes it, which ends the loop.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

} // namespace corvanta
