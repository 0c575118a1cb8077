#include "CorvantaDomain/Repositories/GitRemoteAddress.h"

#include "CorvantaDomain/Kit/PercentDecoding.h"

namespace corvanta {

namespace {

constexpr auto npos = std::string_view::npos;

bool isASCIIAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A character of a URL scheme or a remote helper's name, as git counts them.
bool isSchemeCharacter(char c, bool first) {
    return isASCIIAlphanumeric(c) || (!first && (c == '+' || c == '-' || c == '.'));
}

// A scheme of those characters, then "://".
bool isURL(std::string_view url) {
    if (url.empty() || !isSchemeCharacter(url[0], true))
        return false;
    std::size_t index = 1;
    while (index < url.size() && url[index] != ':') {
        if (!isSchemeCharacter(url[index], false))
            return false;
        ++index;
    }
    return url.substr(index).starts_with("://");
}

// Every "%XX" after the scheme's colon decoded, as git decodes a URL it connects to itself. None for
// a "%00": git's text would end there, and nothing that reads it so is worth guessing.
std::optional<std::string> decoded(std::string_view url) {
    std::size_t start = 0;
    if (auto colon = url.find(':'); colon != npos && colon > 0)
        start = colon;
    auto rest = percentDecodedWithoutZero(url.substr(start));
    if (!rest)
        return std::nullopt;
    return std::string(url.substr(0, start)) + *rest;
}

// Where git takes the host of `text` (everything after "://", path included) to end: after a
// bracketed "[...]", found at the start or after the first "@[" anywhere in the text; else at the start.
std::size_t hostEnd(std::string_view text) {
    std::size_t start = 0;
    if (auto at = text.find("@["); at != npos)
        start = at + 1;
    if (start < text.size() && text[start] == '[') {
        if (auto close = text.find(']', start + 1); close != npos)
            return close;
    }
    return 0;
}

// "user@host:port" (the host possibly in brackets) into its parts.
void splitAuthority(std::string_view authority, GitRemoteAddress& address) {
    if (auto at = authority.rfind('@'); at != npos) {
        address.userInfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close != npos) {
            address.host = authority.substr(1, close - 1);
            auto rest = authority.substr(close + 1);
            if (rest.starts_with(':'))
                address.port = std::string(rest.substr(1));
            else if (!rest.empty())
                address.host = authority; // nothing git or ssh reads as a plain host
            return;
        }
    }
    auto colon = authority.find(':');
    address.host = authority.substr(0, colon);
    if (colon != npos)
        address.port = std::string(authority.substr(colon + 1));
}

GitRemoteAddress connected(GitRemoteAddress address, std::string_view url) {
    // A URL git connects to itself ("file://", "ssh://"): percent-decoded first, the host ending at
    // the first "/" after it.
    auto text = decoded(url);
    if (!text) {
        address.scheme.clear();
        return address;
    }
    auto rest = std::string_view(*text).substr(text->find("://") + 3);
    auto slash = rest.find('/', hostEnd(rest));
    if (slash == npos)
        return address; // git: "no path specified"
    auto path = rest.substr(slash);
    if (address.scheme == "file") {
        address.transport = GitRemoteAddress::Transport::local;
        address.path = path;
        return address;
    }
    // "ssh://host/~user/repo" names the path "~user/repo".
    if (path.size() > 1 && path[1] == '~')
        path.remove_prefix(1);
    address.transport = GitRemoteAddress::Transport::ssh;
    address.path = path;
    splitAuthority(rest.substr(0, slash), address);
    return address;
}

GitRemoteAddress scpAddress(std::string_view url) {
    GitRemoteAddress address;
    std::string text(url);
    // "[host:port]:path" and "user@[host:port]:path": the brackets go, and the path starts at the
    // first ":" after them.
    std::size_t end = hostEnd(text);
    if (end > 0) {
        auto open = text.rfind('[', end);
        text.erase(end, 1);
        text.erase(open, 1);
        end -= 1;
    }
    auto colon = text.find(':', end);
    if (colon == std::string::npos)
        return address;
    std::string_view path = std::string_view(text).substr(colon + 1);
    if (path.size() > 1 && path[1] == '~')
        path.remove_prefix(1);
    address.transport = GitRemoteAddress::Transport::ssh;
    address.scpLike = true;
    address.path = path;
    auto authority = std::string_view(text).substr(0, colon);
    if (auto at = authority.rfind('@'); at != npos) {
        address.userInfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    address.host = authority;
    return address;
}

} // namespace

GitRemoteAddress GitRemoteAddress::parse(std::string_view url) {
    GitRemoteAddress address;
    if (url.empty())
        return address;
    // "helper::address": git runs the program "git-remote-<helper>" on the address.
    std::size_t name = 0;
    while (name < url.size() && isSchemeCharacter(url[name], name == 0))
        ++name;
    if (url.substr(name).starts_with("::")) {
        address.scheme = url.substr(0, name);
        address.path = url.substr(name + 2);
        return address;
    }
    if (url.starts_with("rsync:")) {
        address.scheme = "rsync";
        return address;
    }
    if (!isURL(url)) {
        // Git reads any "://" as a URL and stops at a scheme it does not know.
        if (url.find("://") != npos)
            return address;
        // No ":" before the first "/": a path on this machine.
        auto colon = url.find(':');
        auto slash = url.find('/');
        if (colon == npos || (slash != npos && slash < colon)) {
            address.transport = Transport::local;
            address.path = url;
            return address;
        }
        return scpAddress(url);
    }
    // Schemes are compared as written: "FILE://" goes to a helper program named "FILE".
    address.scheme = url.substr(0, url.find(':'));
    if (address.scheme == "file" || address.scheme == "ssh" || address.scheme == "git+ssh" ||
        address.scheme == "ssh+git")
        return connected(std::move(address), url);
    if (address.scheme == "https") {
        // Handed to the https helper as written: the authority ends at the first "/", "?" or "#".
        auto rest = url.substr(8);
        auto stop = rest.find_first_of("/?#");
        splitAuthority(rest.substr(0, stop), address);
        address.path = stop == npos ? std::string() : std::string(rest.substr(stop));
        address.transport = Transport::https;
    }
    return address;
}

} // namespace corvanta
