#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// The application entry of a freedesktop ".desktop" file: what the browser list and the link opener
// need of its "[Desktop Entry]" group. The files are outside input: read within a size limit, never
// blocking, and parsed without trusting their quoting.
struct DesktopEntry {
    // Larger files are not read at all.
    static constexpr std::size_t maximumBytes = 64 * 1024;

    std::string name; // for the locale asked for, else the plain "Name"
    std::string exec;
    std::vector<std::string> mimeTypes;
    bool hidden = false;

    // The entry of the text; none when it has no "[Desktop Entry]" group. `locales` are the locale
    // names to look for, most specific first ("de_DE@euro", "de_DE", "de@euro", "de").
    static std::optional<DesktopEntry> parse(std::string_view text, const std::vector<std::string>& locales);
    // Reads a regular file (a link is followed to one) of at most `maximumBytes`; none otherwise.
    static std::optional<DesktopEntry> read(const std::string& path, const std::vector<std::string>& locales);

    // The words to start for opening `url`, split from an "Exec" value by the desktop-entry rules:
    // the URL replaces "%u" and "%U" as one word (and is appended when neither is there), "%%" is a
    // percent sign, every other field code is dropped. None for a malformed line (an open quote, a
    // bad escape, an unknown field code, no program).
    static std::optional<std::vector<std::string>> commandLine(std::string_view exec, const std::string& url);

    // The locale names of a POSIX locale such as "de_DE.UTF-8@euro", most specific first.
    static std::vector<std::string> localeNames(std::string_view locale);
    // The locale names of this process's message locale (LC_ALL, LC_MESSAGES, LANG).
    static std::vector<std::string> processLocaleNames();
};

} // namespace corvanta
