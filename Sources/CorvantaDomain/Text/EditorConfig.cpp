/*
 * Folds the sections that match a path into one settings value, going from the farthest file that
 * counts to the nearest so that later writes win. An indent size of "tab" is only noted in a flag
 * during the fold, because a nearer section can still change the tab width it stands for.
 */
#include "CorvantaDomain/Text/EditorConfig.h"

#include <charconv>
#include <cstdint>

namespace corvanta::EditorConfig {

namespace {

using Preference = EditorConfigSettings::Preference;

// An optional sign followed by ASCII digits that fit 64 bits.
std::optional<std::int64_t> integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Rejects an empty text, a lone sign and a second sign as in "+-4" before any digit is
    // converted.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // Read the magnitude as unsigned so that the most negative value still fits.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto limit = static_cast<std::uint64_t>(INT64_MAX);
    if (!negative)
        return magnitude <= limit ? std::optional<std::int64_t>(static_cast<std::int64_t>(magnitude))
                                  : std::nullopt;
    if (magnitude > limit + 1)
        return std::nullopt;
    // The magnitude 9223372036854775808 has no positive signed form, so its negative is returned
    // directly instead of being negated.
    return magnitude == limit + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

// "unset" wipes what farther sections asked for; a value that is none of the three leaves it
// standing.
void applyPreference(Preference& preference, std::string_view value) {
    if (value == "unset")
        preference = Preference::unspoken;
    else if (value == "true")
        preference = Preference::enabled;
    else if (value == "false")
        preference = Preference::disabled;
}

void apply(const std::map<std::string, std::string>& properties, EditorConfigSettings& settings,
           bool& defersToTabWidth) {
    for (auto& [key, value] : properties) {
        if (key == "indent_style") {
            if (value == "unset")
                settings.indentStyle.reset();
            else if (auto style = indentStyleFromRawValue(value))
                settings.indentStyle = style;
        } else if (key == "indent_size") {
            if (value == "tab") {
                // The stored indentSize stays as it is here; settingsForPath replaces it at the
                // end if the flag is still set.
                defersToTabWidth = true;
                continue;
            }
            defersToTabWidth = false;
            if (value == "unset")
                settings.indentSize.reset();
            else if (auto size = integer(value))
                settings.indentSize = size;
        } else if (key == "tab_width") {
            if (value == "unset")
                settings.tabWidth.reset();
            else if (auto width = integer(value))
                settings.tabWidth = width;
        } else if (key == "trim_trailing_whitespace") {
            applyPreference(settings.trimsTrailingWhitespace, value);
        } else if (key == "insert_final_newline") {
            applyPreference(settings.insertsFinalNewline, value);
        }
    }
}

} // namespace

EditorConfigSettings settingsForPath(std::string_view path, const std::vector<EditorConfigFile>& files) {
    // Counts the files up to and including the first root: with the root at index 1 of three
    // files, `used` is 2.
    std::size_t used = 0;
    while (used < files.size()) {
        ++used;
        if (files[used - 1].isRoot)
            break;
    }
    EditorConfigSettings settings;
    bool defersToTabWidth = false;
    // The test comes before the decrement, so the unsigned index reaches 0 without wrapping, and
    // no files means no pass.
    for (std::size_t i = used; i-- > 0;) {
        auto& file = files[i];
        auto relative = pathRelativeTo(path, file.directory);
        for (auto& section : file.sections)
            if (matches(section.glob, relative))
                apply(section.properties, settings, defersToTabWidth);
    }
    // With tab_width 8 the indent size becomes 8; without a tab width it becomes empty, even if a
    // farther section gave a number.
    if (defersToTabWidth)
        settings.indentSize = settings.tabWidth;
    return settings;
}

} // namespace corvanta::EditorConfig
