#include "CorvantaDomain/Repositories/GitHubRemote.h"

#include <vector>

namespace corvanta::GitHubRemote {

namespace {

// What comes before the host must be nothing but an optional "scheme://" or "//" and an optional
// "user@": "github.com" further along a path (a mirror's folder named after it) is no host.
bool isHostPosition(std::string_view prefix) {
    std::string_view rest = prefix;
    if (auto slashes = prefix.find("//"); slashes != std::string_view::npos) {
        std::string_view scheme = prefix.substr(0, slashes);
        if (scheme.find('/') != std::string_view::npos || !(scheme.empty() || scheme.ends_with(':')))
            return false;
        rest = prefix.substr(slashes + 2);
    }
    if (rest.empty())
        return true;
    if (!rest.ends_with('@'))
        return false;
    std::string_view user = rest.substr(0, rest.size() - 1);
    return user.find_first_of("/@") == std::string_view::npos;
}

std::vector<std::string_view> nonEmptyPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

} // namespace

std::optional<std::string> fullNameOfURL(std::string_view url) {
    std::size_t at = url.find(host);
    if (at == std::string_view::npos)
        return std::nullopt;
    if (at > 0 && url[at - 1] != '/' && url[at - 1] != '@')
        return std::nullopt;
    if (!isHostPosition(url.substr(0, at)))
        return std::nullopt;
    std::size_t after = at + host.size();
    if (after >= url.size() || (url[after] != '/' && url[after] != ':'))
        return std::nullopt;
    std::string_view path = url.substr(after);
    std::size_t first = path.find_first_not_of(separators);
    if (first == std::string_view::npos)
        return std::nullopt;
    path = path.substr(first, path.find_last_not_of(separators) - first + 1);
    auto pieces = nonEmptyPieces(path);
    if (pieces.size() < 2)
        return std::nullopt;
    std::string_view name = pieces[1];
    if (name.ends_with(".git"))
        name.remove_suffix(4);
    if (name.empty())
        return std::nullopt;
    return std::string(pieces[0]) + "/" + std::string(name);
}

std::optional<std::string> ownerOfURL(std::string_view url) {
    auto fullName = fullNameOfURL(url);
    if (!fullName)
        return std::nullopt;
    return fullName->substr(0, fullName->find('/'));
}

bool isURL(std::string_view remote) {
    return remote.find("://") != std::string_view::npos ||
           remote.find_first_of("@/") != std::string_view::npos;
}

} // namespace corvanta::GitHubRemote
