/*
 * Builds display names for model families out of full model identifiers. Each identifier is split
 * at its hyphens into a family and a list of version numbers, the greatest list per family is
 * kept, and the winners are then written out with dots. Versions stay numeric until that last step
 * so that they compare as numbers.
 */
#include "CorvantaDomain/Sessions/ClaudeModelNames.h"

#include "CorvantaDomain/Kit/TitleCase.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace corvanta::ClaudeModelNames {

namespace {

// The pieces are views into `text`, which must outlive them. Empty stretches are dropped, so
// "a--b" gives "a" and "b".
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// A decimal integer with an optional sign, as a whole piece.
std::optional<std::int64_t> integer(std::string_view piece) {
    std::string_view digits = piece;
    bool negative = false;
    // from_chars does not accept a leading plus, so the sign is taken off first.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must fill the piece: "4x" gives none, and so does a value too large for 64 bits.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return negative ? -value : value;
}

bool isLetters(std::string_view text) {
    for (std::string_view character : unicode::graphemes(text))
        if (!unicode::isAlphabetic(unicode::firstCodePoint(character)))
            return false;
    return true;
}

struct Parsed {
    std::string family;
    std::vector<std::int64_t> version;
};

std::optional<Parsed> parse(std::string_view identifier) {
    // A suffix in brackets is cut off first; without a bracket, find returns npos and the whole
    // text stays.
    identifier = identifier.substr(0, identifier.find('['));
    auto pieces = nonEmptyPieces(identifier, '-');
    // A number in second place, as in "claude-3-5-sonnet", fails the letter test and the
    // identifier is skipped.
    if (pieces.size() < 3 || pieces[0] != "claude" || !isLetters(pieces[1]))
        return std::nullopt;
    Parsed parsed{std::string(pieces[1]), {}};
    // A long piece (the release date) ends the version.
    for (std::size_t i = 2; i < pieces.size() && unicode::graphemeCount(pieces[i]) < 8; ++i)
        if (auto number = integer(pieces[i]))
            parsed.version.push_back(*number);
    if (parsed.version.empty())
        return std::nullopt;
    return parsed;
}

// Element by element; when one is a prefix of the other, the longer is greater.
bool isGreater(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    // The arguments are swapped to ask whether b is less than a. So 4.10 beats 4.9, and 4.1 beats
    // 4.
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

} // namespace

std::map<std::string, std::string> names(const std::vector<std::string>& identifiers) {
    std::map<std::string, std::vector<std::int64_t>> newest;
    for (const auto& identifier : identifiers) {
        auto parsed = parse(identifier);
        if (!parsed)
            continue;
        // try_emplace leaves an existing entry alone, so the version there is replaced only by a
        // greater one and the order of the identifiers does not matter.
        auto [it, inserted] = newest.try_emplace(parsed->family, parsed->version);
        if (!inserted && isGreater(parsed->version, it->second))
            it->second = parsed->version;
    }
    std::map<std::string, std::string> result;
    for (const auto& [family, version] : newest) {
        std::string name = unicode::capitalizedWord(family) + " ";
        for (std::size_t i = 0; i < version.size(); ++i)
            name += (i > 0 ? "." : "") + std::to_string(version[i]);
        result.emplace(family, std::move(name));
    }
    return result;
}

} // namespace corvanta::ClaudeModelNames
