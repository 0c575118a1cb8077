#include "CorvantaDomain/Repositories/GitHubRemote.h"

#include "CorvantaDomain/Repositories/GitRemoteAddress.h"

namespace corvanta::GitHubRemote {

namespace {

bool hasOnlyNameLetters(std::string_view text) {
    for (char c : text) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '.' || c == '-';
        if (!allowed)
            return false;
    }
    return !text.empty() && text != "." && text != "..";
}

// "owner/name" when `path` is exactly that: two pieces of GitHub's letters, the owner not starting
// with "-" (gh would read it as an option).
std::optional<std::string> fullNameOfPath(std::string_view path, bool dropsSuffix) {
    auto slash = path.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    auto owner = path.substr(0, slash);
    auto name = path.substr(slash + 1);
    if (dropsSuffix && name.ends_with(".git"))
        name.remove_suffix(4);
    if (!hasOnlyNameLetters(owner) || owner.front() == '-' || !hasOnlyNameLetters(name))
        return std::nullopt;
    return std::string(owner) + "/" + std::string(name);
}

bool isGitHubHost(const GitRemoteAddress& address) {
    if (address.host.size() != host.size() || address.port)
        return false;
    for (std::size_t index = 0; index < host.size(); ++index) {
        char c = address.host[index];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != host[index])
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> fullNameOfURL(std::string_view url) {
    auto address = GitRemoteAddress::parse(url);
    if (!isGitHubHost(address))
        return std::nullopt;
    using Transport = GitRemoteAddress::Transport;
    std::string_view path = address.path;
    if (address.transport == Transport::https) {
        if (address.userInfo)
            return std::nullopt;
    } else if (address.transport == Transport::ssh) {
        if (address.userInfo && *address.userInfo != "git")
            return std::nullopt;
        // An scp-like path is relative to the login; GitHub's is "owner/name" there.
        if (address.scpLike)
            return fullNameOfPath(path, true);
    } else {
        return std::nullopt;
    }
    if (!path.starts_with('/'))
        return std::nullopt;
    return fullNameOfPath(path.substr(1), true);
}

std::optional<std::string> ownerOfURL(std::string_view url) {
    auto fullName = fullNameOfURL(url);
    if (!fullName)
        return std::nullopt;
    return fullName->substr(0, fullName->find('/'));
}

std::optional<std::string> fullNameOfLink(std::string_view link) {
    auto address = GitRemoteAddress::parse(link);
    if (address.transport != GitRemoteAddress::Transport::https || address.userInfo ||
        !isGitHubHost(address) || !address.path.starts_with('/'))
        return std::nullopt;
    std::string_view path = address.path;
    path = path.substr(1, path.find_first_of("?#") - 1);
    auto second = path.find('/');
    if (second == std::string_view::npos)
        return std::nullopt;
    return fullNameOfPath(path.substr(0, path.find('/', second + 1)), false);
}

bool isURL(std::string_view remote) {
    return remote.find("://") != std::string_view::npos ||
           remote.find_first_of("@/") != std::string_view::npos;
}

} // namespace corvanta::GitHubRemote
