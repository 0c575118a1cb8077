#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// One setting as "git config --list -z --show-scope" (and "--show-origin") lists it.
struct GitConfigEntry {
    // "system", "global", "local", "worktree" or "command".
    std::string scope;
    // The file it was read from ("file:" taken off); empty without "--show-origin" or for settings that
    // come from no file.
    std::string origin;
    // Section and name lower case, a subsection as written: "filter.Lfs.clean".
    std::string key;
    // None for a bare key (git's "true" shorthand).
    std::optional<std::string> value;

    bool operator==(const GitConfigEntry&) const = default;

    // The entries of such a listing, in git's order (the order later settings override earlier ones);
    // a torn last entry is dropped.
    static std::vector<GitConfigEntry> listing(std::string_view text, bool withOrigin);

    // The subsection of a three-part key ("Lfs" of "filter.Lfs.clean"), and its first and last parts.
    std::string section() const;
    std::string subsection() const;
    std::string name() const;
};

} // namespace corvanta
