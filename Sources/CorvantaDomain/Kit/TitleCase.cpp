/*
 * Changes the case of a text's first user-perceived character as a unit, using root-locale rules
 * so that the user's language does not affect the titlecasing.
 */
#include "CorvantaDomain/Kit/TitleCase.h"

#include "CorvantaDomain/Kit/Unicode.h"

#include <unicode/locid.h>
#include <unicode/stringoptions.h>
#include <unicode/unistr.h>

namespace corvanta::unicode {

namespace {

std::string titlecased(std::string_view character) {
    auto s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(character.data(), static_cast<int32_t>(character.size())));
    // The flags keep ICU from lowercasing the rest of the character and from skipping ahead to a
    // later letter. The result can be longer than the input: "ß" becomes "Ss".
    s.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::size_t firstCharacterSize(std::string_view text) {
    auto bounds = graphemeBoundaries(text);
    return bounds.size() > 1 ? bounds[1] : text.size();
}

} // namespace

std::string withTitlecasedFirst(std::string_view text) {
    if (text.empty())
        return {};
    std::size_t first = firstCharacterSize(text);
    return titlecased(text.substr(0, first)) + std::string(text.substr(first));
}

// Unlike withTitlecasedFirst, this also lowercases the rest: "heLLO" gives "Hello" rather than
// "HeLLO".
std::string capitalizedWord(std::string_view text) {
    if (text.empty())
        return {};
    std::size_t first = firstCharacterSize(text);
    return titlecased(text.substr(0, first)) + lowercased(text.substr(first));
}

bool isLowercaseCharacter(std::string_view character) {
    if (character.empty())
        return false;
    if (character.size() == 1)
        return character[0] >= 'a' && character[0] <= 'z';
    char32_t first = firstCodePoint(character);
    // UTF-8 length of the first code point; equal to the character's size, it means there is
    // nothing after it. U+00E9 takes 2 bytes.
    std::size_t firstLength = first < 0x80 ? 1 : first < 0x800 ? 2 : first < 0x10000 ? 3 : 4;
    if (firstLength == character.size() && isLowercase(first))
        return true;
    return lowercased(character) == character && uppercased(character) != character;
}

} // namespace corvanta::unicode
