#include "CorvantaDomain/Text/EditorConfigSettings.h"

namespace corvanta {

namespace {
// An indent wider than this is a mistake in the file, not a wish; building it could exhaust memory.
constexpr std::int64_t widestIndent = 256;
} // namespace

std::optional<std::string> EditorConfigSettings::indentUnit() const {
    if (!indentStyle)
        return std::nullopt;
    if (*indentStyle == IndentStyle::tab)
        return std::string("\t");
    auto width = indentSize ? indentSize : tabWidth;
    if (!width || *width <= 0 || *width > widestIndent)
        return std::nullopt;
    return std::string(static_cast<std::size_t>(*width), ' ');
}

std::string_view rawValue(EditorConfigSettings::IndentStyle style) {
    return style == EditorConfigSettings::IndentStyle::tab ? "tab" : "space";
}

std::optional<EditorConfigSettings::IndentStyle> indentStyleFromRawValue(std::string_view text) {
    if (text == "space")
        return EditorConfigSettings::IndentStyle::space;
    if (text == "tab")
        return EditorConfigSettings::IndentStyle::tab;
    return std::nullopt;
}

} // namespace corvanta
