/*
 * Writes the tab map and the path set as sorted lines of text and reads them back. Writing filters
 * entries through isStorable and orders them in joinedSorted; reading cuts the text with pieces
 * and skips what does not fit instead of failing.
 */
#include "Window/TabMemoryText.h"

#include <algorithm>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <vector>

namespace corvanta::TabMemoryText {

namespace {

// The views point into the text passed in, which must outlive them; the decoders copy them into
// strings. Empty pieces are dropped: "a", two tabs and "b" give just "a" and "b".
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

// Canonically equivalent texts sort alike: lines are ordered by the scalars of their composed
// form, which for UTF-8 is the byte order of that form.
std::string composed(const std::string& text) {
    // When ICU fails, the text serves as its own sort key: the order may differ, but no line is
    // lost.
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    auto normalised = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status))
        return text;
    std::string result;
    normalised.toUTF8String(result);
    return result;
}

std::string joinedSorted(std::vector<std::string> lines) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(lines.size());
    // std::move is only a cast here; the line is moved out when the pair is built, after composed
    // has read it.
    for (auto& line : lines)
        keyed.emplace_back(composed(line), std::move(line));
    // Lines with equal composed keys are ordered by their own bytes, so the result does not depend
    // on the input order. The lines are written as they were, not composed.
    std::sort(keyed.begin(), keyed.end());
    std::string text;
    for (const auto& [key, line] : keyed) {
        // An empty text marks the first line, which holds because the encoders pass no empty
        // lines.
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

} // namespace

bool isStorable(std::string_view text) {
    return !text.empty() && text.find('\t') == std::string_view::npos &&
           text.find('\n') == std::string_view::npos;
}

std::map<std::string, std::string> decodeTabs(std::string_view text) {
    std::map<std::string, std::string> tabs;
    for (auto line : pieces(text, '\n')) {
        auto parts = pieces(line, '\t');
        // A line with a single piece has the same front and back, so this test skips it too; "a",
        // "b", "c" parted by tabs maps "a" to "c".
        if (parts.empty() || parts.front() == parts.back())
            continue;
        tabs[std::string(parts.front())] = std::string(parts.back());
    }
    return tabs;
}

std::string encodeTabs(const std::map<std::string, std::string>& tabs) {
    std::vector<std::string> lines;
    for (const auto& [path, tab] : tabs)
        if (isStorable(path) && isStorable(tab))
            lines.push_back(path + '\t' + tab);
    return joinedSorted(std::move(lines));
}

std::set<std::string> decodeLines(std::string_view text) {
    std::set<std::string> lines;
    for (auto line : pieces(text, '\n'))
        lines.emplace(line);
    return lines;
}

std::string encodeLines(const std::set<std::string>& lines) {
    std::vector<std::string> kept;
    for (const auto& line : lines)
        if (isStorable(line))
            kept.push_back(line);
    return joinedSorted(std::move(kept));
}

} // namespace corvanta::TabMemoryText
