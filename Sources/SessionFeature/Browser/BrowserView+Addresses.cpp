#include "CorvantaDomain/Kit/Date.h"
#include "SessionFeature/Browser/BrowserView.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvanta {

namespace {

// Pieces of `text` between separators, empty pieces left out. With `maxSplits`, once that many pieces
// are cut the rest (after the separator that ended the last piece) is one more piece, separators and all.
std::vector<std::string_view> split(std::string_view text, char separator, std::size_t maxSplits) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != separator)
            continue;
        bool cut = index > start;
        if (cut)
            pieces.push_back(text.substr(start, index - start));
        start = index + 1;
        if (cut && pieces.size() == maxSplits)
            break;
    }
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}

// Seconds since 1970 as written in a line: a decimal number, a fraction allowed. A time that is not
// finite or whose whole seconds do not fit 64 bits can only be a hand edit, and reads as no time.
std::optional<Date> parseSeenTime(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('+') || text.starts_with('-'))
            return std::nullopt;
    }
    double seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds))
        return std::nullopt;
    // 2^63 is exactly representable; everything below it converts.
    if (seconds >= 9223372036854775808.0 || seconds <= -9223372036854775809.0)
        return std::nullopt;
    return Date::fromSeconds(seconds);
}

struct StoredLine {
    std::string path;
    std::string address;
    std::optional<Date> seen;
    bool hasTimeField = false;
};

// The readable lines of the stored text, in order; a line with fewer than two fields, or with a time
// field that is not a number, is skipped.
std::vector<StoredLine> readLines(std::string_view stored) {
    std::vector<StoredLine> lines;
    for (auto line : split(stored, '\n', std::string_view::npos)) {
        auto fields = split(line, '\t', 2);
        if (fields.size() < 2)
            continue;
        StoredLine entry{std::string(fields[0]), std::string(fields[1]), std::nullopt, fields.size() == 3};
        if (entry.hasTimeField) {
            entry.seen = parseSeenTime(fields[2]);
            if (!entry.seen)
                continue;
        }
        lines.push_back(std::move(entry));
    }
    return lines;
}

// A line break or tab in a path or an address would cut its line apart, and the pieces could read as
// another worktree's line.
bool storable(const std::string& text) {
    return text.find_first_of("\n\t") == std::string::npos;
}

} // namespace

std::map<std::string, std::string> BrowserView::addresses(std::string_view stored, Date now) {
    std::map<std::string, std::string> result;
    for (auto& line : readLines(stored)) {
        Date seen = line.seen.value_or(now);
        if (now.secondsSince(seen) < rememberedSeconds)
            result[line.path] = line.address;
    }
    return result;
}

std::map<std::string, Date> BrowserView::seenTimes(std::string_view stored) {
    std::map<std::string, Date> result;
    for (auto& line : readLines(stored)) {
        if (line.seen)
            result[line.path] = *line.seen;
    }
    return result;
}

std::string BrowserView::remembering(std::string_view stored, const std::string& worktreePath,
                                     const std::string& address, Date now) {
    auto entries = addresses(stored, now);
    entries[worktreePath] = address;
    auto seen = seenTimes(stored);
    seen[worktreePath] = now;

    std::vector<std::string> lines;
    for (const auto& [path, entryAddress] : entries) {
        if (entryAddress.empty() || !storable(path) || !storable(entryAddress))
            continue;
        auto time = seen.find(path);
        double seconds = time != seen.end() ? time->second.secondsSince1970 : now.secondsSince1970;
        lines.push_back(path + "\t" + entryAddress + "\t" +
                        std::to_string(static_cast<std::int64_t>(seconds)));
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

} // namespace corvanta
