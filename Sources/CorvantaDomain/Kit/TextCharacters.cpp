/*
 * Compares and cuts UTF-8 text by user-perceived characters while working on byte offsets.
 * Searches find candidates by plain byte comparison and then keep those whose ends pass
 * isBoundary, which asks ICU only when a non-ASCII byte is involved. Trimming instead goes code
 * point by code point, and lines cuts at raw line feed bytes. Results are views into the caller's
 * text, which must outlive them.
 */
#include "CorvantaDomain/Kit/TextCharacters.h"

#include "CorvantaDomain/Kit/Unicode.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace corvanta::characters {

namespace {

// Whether a character boundary lies at byte `offset` of the text.
bool isBoundary(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset >= text.size())
        return true;
    auto before = static_cast<unsigned char>(text[offset - 1]);
    auto after = static_cast<unsigned char>(text[offset]);
    // Two ASCII characters always have a boundary between them, except CR LF.
    if (before < 0x80 && after < 0x80)
        return !(before == '\r' && after == '\n');
    // A break iterator holds its current text and position, so threads cannot share one; keeping
    // one per thread avoids creating it for each query.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }();
    // When ICU cannot answer, here or below, the offset counts as a boundary, so searches fall
    // back to plain byte comparison.
    if (!iterator)
        return true;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status))
        return true;
    iterator->setText(ut, status);
    bool result = U_FAILURE(status) || iterator->isBoundary(static_cast<int32_t>(offset));
    utext_close(ut);
    return result;
}

// Steps back over the code point that ends at end and moves end to its start; end must be above 0.
// Malformed bytes read as U+FFFD, which is no kind of space and so stops trimming.
char32_t lastCodePoint(std::string_view text, std::size_t& end) {
    UChar32 c;
    auto i = static_cast<int32_t>(end);
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    end = static_cast<std::size_t>(i);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    UChar32 c;
    auto i = static_cast<int32_t>(at);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    at = static_cast<std::size_t>(i);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

std::string_view trimming(std::string_view text, bool (*trims)(char32_t)) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t at = begin;
        if (!trims(nextCodePoint(text, at)))
            break;
        begin = at;
    }
    std::size_t end = text.size();
    // Stopping at begin keeps the length from wrapping when everything is trimmed: two spaces give
    // begin 2, end 2 and an empty view.
    while (end > begin) {
        std::size_t at = end;
        if (!trims(lastCodePoint(text, at)))
            break;
        end = at;
    }
    return text.substr(begin, end - begin);
}

} // namespace

bool isLetter(std::string_view character) {
    // An empty view has no first code point to classify, so it is tested first here and in the two
    // functions below.
    return !character.empty() && unicode::isAlphabetic(unicode::firstCodePoint(character));
}

bool isNumber(std::string_view character) {
    return !character.empty() && unicode::isNumeric(unicode::firstCodePoint(character));
}

bool isUppercase(std::string_view character) {
    return !character.empty() && unicode::isUppercase(unicode::firstCodePoint(character));
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix) && isBoundary(text, prefix.size());
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
    // ends_with comes first so that the subtraction cannot wrap. "\n" is no suffix of "\r\n",
    // since CR LF is one character.
    return text.ends_with(suffix) && isBoundary(text, text.size() - suffix.size());
}

bool contains(std::string_view text, std::string_view needle) {
    if (needle.empty())
        return true;
    // A rejected hit moves the search on by one byte only, so an overlapping occurrence is still
    // tried.
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
        if (isBoundary(text, at) && isBoundary(text, at + needle.size()))
            return true;
    return false;
}

std::size_t find(std::string_view text, std::string_view character, std::size_t from) {
    // An empty character is found nowhere, unlike in contains; split relies on this to return the
    // whole text as one piece instead of looping forever.
    if (character.empty())
        return std::string_view::npos;
    for (std::size_t at = text.find(character, from); at != std::string_view::npos;
         at = text.find(character, at + 1))
        if (isBoundary(text, at) && isBoundary(text, at + character.size()))
            return at;
    return std::string_view::npos;
}

bool continuesWith(const Characters& characters, std::size_t at, const Characters& prefix) {
    // Testing at first keeps the unsigned subtraction from wrapping. An empty prefix fits even at
    // the very end.
    if (at > characters.size() || characters.size() - at < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (characters[at + i] != prefix[i])
            return false;
    return true;
}

std::string_view slice(const Characters& characters, std::size_t begin, std::size_t end) {
    if (begin >= end || begin >= characters.size())
        return {};
    // The views must lie in order in one unbroken text, and end must not exceed characters.size(),
    // because the result spans the bytes from the first view to the end of the last.
    const char* first = characters[begin].data();
    const char* last = characters[end - 1].data() + characters[end - 1].size();
    return std::string_view(first, static_cast<std::size_t>(last - first));
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at = find(text, separator); at != std::string_view::npos;
         at = find(text, separator, at + separator.size())) {
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    // start may equal text.size() here, which substr accepts: "a,b," split at "," gives "a", "b"
    // and "".
    pieces.push_back(text.substr(start));
    return pieces;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    // Unlike split, this ignores character boundaries, so "a\r\nb" gives "a\r" and "b", whereas
    // splitting at "\n" would leave it whole.
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', start)) {
        result.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    result.push_back(text.substr(start));
    return result;
}

bool isSpaceOrTab(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string_view trimmingSpacesAndTabs(std::string_view text) {
    return trimming(text, isSpaceOrTab);
}

bool isSpaceOrNewline(char32_t c) {
    // Unicode classes these as control characters, not separators, so the category test below
    // would miss them.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == U'\t')
        return true;
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string_view trimmingSpacesAndNewlines(std::string_view text) {
    return trimming(text, isSpaceOrNewline);
}

std::size_t leadingSpacesAndTabs(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t'))
        ++end;
    // A space carrying a combining mark is a character of its own, not a space.
    if (end > 0 && !isBoundary(text, end))
        --end;
    return end;
}

} // namespace corvanta::characters
