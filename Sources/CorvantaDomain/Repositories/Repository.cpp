/*
 * Derives the owner from a repository's full name and matches names without regard to letter case.
 */
#include "CorvantaDomain/Repositories/Repository.h"

#include "CorvantaDomain/Kit/Unicode.h"

namespace corvanta {

std::optional<std::string> Repository::owner() const {
    if (!fullName)
        return std::nullopt;
    std::string_view text = *fullName;
    // Leading slashes are skipped, so "/acme/app" gives "acme"; text of slashes alone has no
    // owner, and text without a slash is returned whole.
    std::size_t start = text.find_first_not_of('/');
    if (start == std::string_view::npos)
        return std::nullopt;
    std::size_t end = text.find('/', start);
    return std::string(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

bool Repository::isNamed(std::string_view otherFullName) const {
    return fullName && unicode::lowercased(*fullName) == unicode::lowercased(otherFullName);
}

} // namespace corvanta
