#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// The EditorConfig properties resolved for one file.
struct EditorConfigSettings {
    enum class IndentStyle { space, tab };
    // Whether a whitespace rule is asked for: `unspoken` when absent or unset.
    enum class Preference { unspoken, enabled, disabled };

    std::optional<IndentStyle> indentStyle;
    std::optional<std::int64_t> indentSize;
    std::optional<std::int64_t> tabWidth;
    Preference trimsTrailingWhitespace = Preference::unspoken;
    Preference insertsFinalNewline = Preference::unspoken;

    // The characters one indentation step inserts: a tab, a run of spaces, or none.
    std::optional<std::string> indentUnit() const;

    bool operator==(const EditorConfigSettings&) const = default;
};

std::string_view rawValue(EditorConfigSettings::IndentStyle style); // "space", "tab"
std::optional<EditorConfigSettings::IndentStyle> indentStyleFromRawValue(std::string_view text);

} // namespace corvanta
