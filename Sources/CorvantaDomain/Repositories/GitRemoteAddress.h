#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// A remote address read as git 2.39 reads it on Linux (its transport and connection code), so that
// where a fetch or push goes is judged on what git will open, never on how the text looks.
struct GitRemoteAddress {
    enum class Transport {
        // A folder on this machine: a plain path, or a "file://" URL.
        local,
        // "https://", handed to git's https helper as written.
        https,
        // "ssh://" (also "git+ssh://", "ssh+git://") or an scp-like "[user@]host:path".
        ssh,
        // Anything else: "helper::address" ("ext::", "fd::"), "git://", "http://", a scheme git hands
        // to a helper program of that name, or text git cannot read.
        other,
    };

    Transport transport = Transport::other;
    // The scheme or helper name git uses ("file", "https", "ssh", "ext", "fd", "http", ...); empty
    // for a plain path and an scp-like address.
    std::string scheme;
    // https and ssh: the user-info before the host ("user" or "user:password"), when there is any.
    std::optional<std::string> userInfo;
    std::string host;
    // After a ":" following the host, even an empty one.
    std::optional<std::string> port;
    // A local address: the folder as git's pack program gets it ("file://" percent-decoded and its
    // host dropped, a plain path as written). ssh: the path sent to the server, after ":" for an
    // scp-like address. https: the path as written, from its first "/".
    std::string path;
    bool scpLike = false;

    static GitRemoteAddress parse(std::string_view url);

    bool operator==(const GitRemoteAddress&) const = default;
};

} // namespace corvanta
