#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvanta::sandbox {

// One line of a sandbox profile. Rules apply in the order written; a later rule on a path below an
// earlier one lies over it.
struct SandboxRule {
    enum class Kind {
        readOnly, // "read-only PATH": the path as it is, not writable
        writable, // "writable PATH": the path as it is, writable
        empty,    // "empty PATH": a fresh empty folder over the path, gone when the command ends
        set,      // "set NAME VALUE": an environment variable of the command
    };
    Kind kind = Kind::readOnly;
    std::string path;  // the path, or the variable's name for `set`
    std::string value; // the variable's value for `set`

    bool operator==(const SandboxRule&) const = default;
};

struct SandboxProfile {
    std::vector<SandboxRule> rules;

    // Reads the profile text: one rule a line, blank lines and lines starting with "#" ignored.
    // Answers the rules, or the first fault as "line N: what is wrong".
    static std::variant<SandboxProfile, std::string> parse(std::string_view text);

    bool operator==(const SandboxProfile&) const = default;
};

} // namespace corvanta::sandbox
