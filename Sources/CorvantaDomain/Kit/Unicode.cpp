#include "CorvantaDomain/Kit/Unicode.h"

#include "CorvantaDomain/Kit/Utf8.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace corvanta::unicode {

namespace {

// Creating a break iterator loads rules; one per thread is made once and reused.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return it;
    }();
    return *iterator;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Next code point at `at` in valid or invalid UTF-8; advances `at`.
char32_t next(std::string_view text, std::size_t& at) {
    UChar32 c;
    int32_t i = static_cast<int32_t>(at);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    at = static_cast<std::size_t>(i);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

char32_t previous(std::string_view text, std::size_t& at) {
    UChar32 c;
    int32_t i = static_cast<int32_t>(at);
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    at = static_cast<std::size_t>(i);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

} // namespace

std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries;
    boundaries.reserve(text.size() + 1);
    boundaries.push_back(0);
    if (text.empty())
        return boundaries;
    // In ASCII only CR LF joins into one character, so text without CR is one character a byte.
    if (isAscii(text) && text.find('\r') == std::string_view::npos) {
        for (std::size_t i = 1; i <= text.size(); ++i)
            boundaries.push_back(i);
        return boundaries;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        boundaries.push_back(text.size());
        return boundaries;
    }
    auto& it = characterIterator();
    it.setText(ut, status);
    for (int32_t p = it.next(); p != icu::BreakIterator::DONE; p = it.next())
        boundaries.push_back(static_cast<std::size_t>(p));
    utext_close(ut);
    if (boundaries.back() != text.size())
        boundaries.push_back(text.size());
    return boundaries;
}

std::vector<std::string_view> graphemes(std::string_view text) {
    auto bounds = graphemeBoundaries(text);
    std::vector<std::string_view> result;
    result.reserve(bounds.size());
    for (std::size_t i = 1; i < bounds.size(); ++i)
        result.push_back(text.substr(bounds[i - 1], bounds[i] - bounds[i - 1]));
    return result;
}

std::size_t graphemeCount(std::string_view text) {
    return graphemeBoundaries(text).size() - 1;
}

namespace {
std::string mapCase(std::string_view text, bool lower) {
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (lower)
        s.toLower(icu::Locale::getRoot());
    else
        s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}
} // namespace

std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return out;
    }
    return mapCase(text, true);
}

std::string uppercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
        return out;
    }
    return mapCase(text, false);
}

std::string nfc(std::string_view text) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    std::string result;
    if (U_FAILURE(status))
        return unicode.toUTF8String(result);
    auto composed = normalizer->normalize(unicode, status);
    if (U_FAILURE(status))
        return unicode.toUTF8String(result);
    return composed.toUTF8String(result);
}

bool isWhiteSpace(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}
bool isAlphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}
bool isNumeric(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isLowercase(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}
bool isUppercase(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}
bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

char32_t firstCodePoint(std::string_view text) {
    if (text.empty())
        return 0;
    std::size_t at = 0;
    return next(text, at);
}

bool allCodePoints(std::string_view text, bool (*predicate)(char32_t)) {
    if (text.empty())
        return false;
    for (std::size_t at = 0; at < text.size();)
        if (!predicate(next(text, at)))
            return false;
    return true;
}

bool anyCodePoint(std::string_view text, bool (*predicate)(char32_t)) {
    for (std::size_t at = 0; at < text.size();)
        if (predicate(next(text, at)))
            return true;
    return false;
}

std::string_view trimmedStart(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t before = at;
        if (!isWhiteSpace(next(text, at)))
            return text.substr(before);
    }
    return text.substr(text.size());
}

std::string_view trimmedEnd(std::string_view text) {
    std::size_t at = text.size();
    while (at > 0) {
        std::size_t after = at;
        if (!isWhiteSpace(previous(text, at)))
            return text.substr(0, after);
    }
    return text.substr(0, 0);
}

std::string_view trimmed(std::string_view text) {
    return trimmedEnd(trimmedStart(text));
}

} // namespace corvanta::unicode
