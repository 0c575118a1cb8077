/*
 * Finds one text in another regardless of case by putting both through the same folding and
 * composition and then searching the bytes of the results.
 */
#include "CorvantaDomain/Kit/CaseFolding.h"

#include <string>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace corvanta::unicode {

namespace {

std::string folded(std::string_view text) {
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.foldCase();
    // Composing after folding joins sequences that folding may leave decomposed; if ICU fails, the
    // folded text goes on uncomposed.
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

bool containsIgnoringCase(std::string_view text, std::string_view query) {
    return folded(text).find(folded(query)) != std::string::npos;
}

} // namespace corvanta::unicode
