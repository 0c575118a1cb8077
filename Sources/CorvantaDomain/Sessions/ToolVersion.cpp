/*
 * Turns a printed version text into a list of numbers and orders two texts by comparing those
 * lists from the left. Both sides of isOlder pass through the same split and digit filter, so
 * words around the numbers don't stop the comparison.
 */
#include "CorvantaDomain/Sessions/ToolVersion.h"

#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <charconv>
#include <string>

namespace corvanta::ToolVersion {

namespace {

std::int64_t componentValue(std::string_view piece) {
    // "2.0.1 (Claude Code)" arrives here as "2", "0" and "1 (Claude Code)"; the last keeps only
    // its "1".
    std::string digits;
    for (auto character : unicode::graphemes(piece))
        if (characters::isNumber(character))
            digits += character;
    // Other scripts' digits count as numbers above but are not read as values.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    std::int64_t value = 0;
    // Digits too large for 64 bits come back as an error, so they count as 0.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return 0;
    return value;
}

} // namespace

std::vector<std::int64_t> components(std::string_view version) {
    std::vector<std::int64_t> result;
    for (auto piece : characters::split(version, "."))
        if (!piece.empty())
            result.push_back(componentValue(piece));
    return result;
}

bool isOlder(std::string_view version, std::string_view other) {
    auto mine = components(version);
    auto theirs = components(other);
    // Numbers are compared, not text: 1.9 is older than 1.10 because 9 < 10.
    for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i)
        if (mine[i] != theirs[i])
            return mine[i] < theirs[i];
    return mine.size() < theirs.size();
}

} // namespace corvanta::ToolVersion
