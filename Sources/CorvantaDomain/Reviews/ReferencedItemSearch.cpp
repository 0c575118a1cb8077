#include "CorvantaDomain/Reviews/ReferencedItemSearch.h"

#include "CorvantaDomain/Kit/Unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace corvanta::ReferencedItemSearch::detail {

namespace {

std::string folded(std::string_view text) {
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString normalised = nfc->normalize(s, status);
        if (U_SUCCESS(status))
            s = normalised;
    }
    std::string out;
    s.toUTF8String(out);
    return out;
}

} // namespace

std::string cleanedQuery(std::string_view query) {
    std::string_view trimmed = unicode::trimmed(query);
    if (trimmed.starts_with('#'))
        trimmed.remove_prefix(1);
    return std::string(trimmed);
}

bool isNumberQuery(std::string_view query) {
    return !query.empty() &&
           std::all_of(query.begin(), query.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool containsIgnoringCase(std::string_view text, std::string_view query) {
    return folded(text).find(folded(query)) != std::string::npos;
}

} // namespace corvanta::ReferencedItemSearch::detail
