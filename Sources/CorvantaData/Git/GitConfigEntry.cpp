/*
 * Turns the NUL-separated output of a git configuration listing into entries, and splits their
 * dotted keys into parts. The parser moves one offset through the text, taking scope, origin when
 * asked for, and setting in turn. The fields are copied into owned strings, so the entries outlive
 * the text.
 */
#include "CorvantaData/Git/GitConfigEntry.h"

namespace corvanta {

namespace {

// The next NUL-terminated field from `at`, moving past it; none when no terminator is left.
std::optional<std::string_view> nextField(std::string_view text, std::size_t& at) {
    auto end = text.find('\0', at);
    if (end == std::string_view::npos)
        return std::nullopt;
    auto field = text.substr(at, end - at);
    at = end + 1;
    return field;
}

} // namespace

std::vector<GitConfigEntry> GitConfigEntry::listing(std::string_view text, bool withOrigin) {
    std::vector<GitConfigEntry> entries;
    std::size_t at = 0;
    while (at < text.size()) {
        auto scope = nextField(text, at);
        // Starts as a present but empty view, so a listing without origins passes the check below
        // and leaves the field empty.
        std::optional<std::string_view> origin = std::string_view();
        if (scope && withOrigin)
            origin = nextField(text, at);
        auto setting = scope && origin ? nextField(text, at) : std::nullopt;
        if (!setting)
            break;
        GitConfigEntry entry;
        entry.scope = std::string(*scope);
        entry.origin = std::string(origin->starts_with("file:") ? origin->substr(5) : *origin);
        // The name ends at the first line feed; a value follows it unless the key stood alone.
        auto lineFeed = setting->find('\n');
        entry.key = std::string(setting->substr(0, lineFeed));
        if (lineFeed != std::string_view::npos)
            entry.value = std::string(setting->substr(lineFeed + 1));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string GitConfigEntry::section() const {
    return key.substr(0, key.find('.'));
}

std::string GitConfigEntry::subsection() const {
    auto first = key.find('.');
    auto last = key.rfind('.');
    if (first == std::string::npos || last == first)
        return {};
    // Just the outer dots count, so a subsection may hold dots itself: "branch.v1.2.merge" has
    // them at 6 and 11 and gives "v1.2".
    return key.substr(first + 1, last - first - 1);
}

std::string GitConfigEntry::name() const {
    auto last = key.rfind('.');
    return last == std::string::npos ? std::string() : key.substr(last + 1);
}

} // namespace corvanta
