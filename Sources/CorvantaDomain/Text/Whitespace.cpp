#include "CorvantaDomain/Text/Whitespace.h"

#include "CorvantaDomain/Kit/TextCharacters.h"

namespace corvanta::Whitespace {

namespace {

// The line without trailing " " and "\t" characters (a space carrying a mark is no space).
std::string_view withoutTrailingSpaces(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    if (end == line.size())
        return line;
    // The cut must fall on a character boundary: a prepended mark can join the space after it.
    while (end < line.size() && !characters::hasSuffix(line, line.substr(end)))
        ++end;
    return line.substr(0, end);
}

} // namespace

std::string strippingTrailingWhitespace(std::string_view text) {
    auto lines = characters::lines(text);
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto line = lines[i];
        bool endsInCarriageReturn = i + 1 < lines.size() && line.ends_with('\r');
        if (endsInCarriageReturn)
            line.remove_suffix(1);
        result += withoutTrailingSpaces(line);
        if (endsInCarriageReturn)
            result += '\r';
        if (i + 1 < lines.size())
            result += '\n';
    }
    return result;
}

std::string ensuringTrailingNewline(std::string_view text) {
    if (text.empty())
        return {};
    std::string_view lineEnd = "\n";
    bool lastRemoved = false;
    while (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
        bool crlf = !text.empty() && text.back() == '\r';
        if (crlf)
            text.remove_suffix(1);
        // The line end put back is the kind the text ended with.
        if (!lastRemoved)
            lineEnd = crlf ? "\r\n" : "\n";
        lastRemoved = true;
    }
    std::string result(text);
    result += lineEnd;
    return result;
}

std::string cleanedForSaving(std::string_view text, const EditorConfigSettings& settings) {
    using Preference = EditorConfigSettings::Preference;
    std::string result(text);
    if (settings.trimsTrailingWhitespace != Preference::disabled)
        result = strippingTrailingWhitespace(result);
    if (settings.insertsFinalNewline != Preference::disabled)
        result = ensuringTrailingNewline(result);
    return result;
}

} // namespace corvanta::Whitespace
