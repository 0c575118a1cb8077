/*
 * Turns profile text into a list of rules in one pass and stops at the first fault. Each line is
 * cut off, trimmed and split into a keyword and the rest; the rest is then checked as a path or as
 * a variable name with a value. The helpers work on views into the caller's text, and strings are
 * copied only into a rule or a message, so the result does not depend on that text staying alive.
 */
#include "sandbox/SandboxProfile.h"

#include <fmt/format.h>
#include <optional>
#include <utility>

namespace corvanta::sandbox {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Carriage returns go too, so a file with CRLF line ends reads the same as one with plain
// newlines.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The first word and the rest after the blanks that follow it.
std::pair<std::string_view, std::string_view> firstWord(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && !isBlank(text[end]))
        ++end;
    auto rest = text.substr(end);
    while (!rest.empty() && isBlank(rest.front()))
        rest.remove_prefix(1);
    return {text.substr(0, end), rest};
}

// The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative and
// count as below 0x20. A tab is a control character here, so one inside a path or value is
// refused.
bool hasControlCharacter(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

// An absolute path without "." or ".." components, so a rule names exactly the folder it shows.
std::optional<std::string> pathFault(std::string_view path) {
    if (path.empty())
        return "a path is missing";
    if (!path.starts_with('/'))
        return fmt::format("the path {} is not absolute", path);
    if (hasControlCharacter(path))
        return "the path holds a control character";
    std::size_t start = 1;
    // For "/a/../b" the components are "a", then "..", which is the fault. Empty components pass,
    // so "/" and "/a//b" are accepted, and so is a name such as "..a".
    while (start <= path.size()) {
        auto end = path.find('/', start);
        auto component = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (component == "." || component == "..")
            return fmt::format("the path {} holds \".\" or \"..\"", path);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return std::nullopt;
}

bool isVariableName(std::string_view name) {
    if (name.empty() || (name.front() >= '0' && name.front() <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

} // namespace

std::variant<SandboxProfile, std::string> SandboxProfile::parse(std::string_view text) {
    SandboxProfile profile;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        auto end = text.find('\n');
        auto line = trimmed(text.substr(0, end));
        // A last line without a newline leaves nothing behind, which ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.starts_with('#'))
            continue;
        // The number counts blank and comment lines as well, so it matches what an editor shows.
        auto fault = [&](const std::string& what) { return fmt::format("line {}: {}", number, what); };
        auto [word, rest] = firstWord(line);
        SandboxRule rule;
        if (word == "read-only")
            rule.kind = SandboxRule::Kind::readOnly;
        else if (word == "writable")
            rule.kind = SandboxRule::Kind::writable;
        else if (word == "empty")
            rule.kind = SandboxRule::Kind::empty;
        else if (word == "set")
            rule.kind = SandboxRule::Kind::set;
        else
            return fault(
                fmt::format("unknown rule \"{}\" (expected read-only, writable, empty or set)", word));
        if (rule.kind == SandboxRule::Kind::set) {
            // "set GREETING hello  world" gives the name GREETING and the value "hello  world"
            // with both inner spaces. Quotes are kept as part of the value, and "set NAME" alone
            // gives an empty value.
            auto [name, value] = firstWord(rest);
            if (!isVariableName(name))
                return fault(fmt::format("\"{}\" is not a variable name", name));
            if (hasControlCharacter(value))
                return fault("the value holds a control character");
            rule.path = std::string(name);
            rule.value = std::string(value);
        } else {
            // A path is the rest of the line, spaces included.
            if (auto problem = pathFault(rest))
                return fault(*problem);
            rule.path = std::string(rest);
        }
        // Reached only by a rule that passed its checks. Duplicates stay in the list, in the order
        // written.
        profile.rules.push_back(std::move(rule));
    }
    return profile;
}

} // namespace corvanta::sandbox
