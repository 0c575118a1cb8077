/*
 * Looks paths up in a scope that holds either a set of paths or the marker for every repository.
 */
#include "CorvantaDomain/Repositories/GitReadScope.h"

namespace corvanta {

const std::set<std::string>& GitReadScope::paths() const {
    static const std::set<std::string> none;
    if (auto only = std::get_if<Only>(&value_))
        return only->paths;
    // An `all` scope ends here too, so an empty set alone doesn't mean that nothing is read.
    return none;
}

bool GitReadScope::includes(std::string_view path) const {
    if (isAll())
        return true;
    return std::get<Only>(value_).paths.contains(std::string(path));
}

} // namespace corvanta
