#include "CorvantaDomain/Sessions/SessionName.h"

#include "CorvantaDomain/Kit/Unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <vector>

namespace corvanta::SessionName {

namespace {

// Characters compare as their canonical (NFC) code point sequences, so "e" with a combining acute
// is "é" and lies above "z", while a letter with a mark that has no precomposed form stays
// between its base letter and the next one.
std::string canonical(std::string_view character) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    auto text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(character.data(), static_cast<int32_t>(character.size())));
    if (U_FAILURE(status))
        return std::string(character);
    icu::UnicodeString normalised = nfc->normalize(text, status);
    if (U_FAILURE(status))
        return std::string(character);
    std::string out;
    normalised.toUTF8String(out);
    return out;
}

bool inRange(std::string_view character, std::string_view low, std::string_view high) {
    // UTF-8 byte order is code point order.
    return character >= low && character <= high;
}

bool isSlugCharacter(std::string_view character) {
    if (character.size() == 1)
        return inRange(character, "a", "z") || inRange(character, "0", "9");
    // Only a character that starts with an ASCII letter or digit can lie in either range.
    unsigned char first = static_cast<unsigned char>(character[0]);
    if (!((first >= 'a' && first <= 'z') || (first >= '0' && first <= '9')))
        return false;
    std::string normalised = canonical(character);
    return inRange(normalised, "a", "z") || inRange(normalised, "0", "9");
}

// Pieces between occurrences of "--", empty ones kept; the search resumes after each separator.
std::vector<std::string_view> pieces(std::string_view name) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (;;) {
        std::size_t found = name.find("--", start);
        if (found == std::string_view::npos) {
            result.push_back(name.substr(start));
            return result;
        }
        result.push_back(name.substr(start, found - start));
        start = found + 2;
    }
}

} // namespace

std::string slug(std::string_view text) {
    std::string lower = unicode::lowercased(text);
    std::string result;
    bool pendingHyphen = false;
    for (std::string_view character : unicode::graphemes(lower)) {
        if (isSlugCharacter(character)) {
            if (pendingHyphen && !result.empty())
                result += '-';
            pendingHyphen = false;
            result += character;
        } else {
            pendingHyphen = true;
        }
    }
    return result.empty() ? "unnamed" : result;
}

std::string make(std::string_view repository, std::string_view branch, AgentKind agent) {
    std::string name(prefix);
    name += "--" + slug(repository);
    name += "--" + slug(branch);
    name += "--";
    name += rawValue(agent);
    return name;
}

bool isCorvanta(std::string_view name) {
    auto parts = pieces(name);
    return parts.size() == 4 && parts[0] == prefix && !parts[1].empty() && !parts[2].empty() &&
           agentKindFromRawValue(parts[3]).has_value();
}

std::optional<std::string> repositorySlug(std::string_view name) {
    if (!isCorvanta(name))
        return std::nullopt;
    return std::string(pieces(name)[1]);
}

std::optional<std::string> branchSlug(std::string_view name) {
    if (!isCorvanta(name))
        return std::nullopt;
    return std::string(pieces(name)[2]);
}

} // namespace corvanta::SessionName
