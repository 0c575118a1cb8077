/*
 * Reads git's raw change list into ChangedPath values and can rewrite those without renames.
 * parseRawChanges() walks the leading lines that begin with a colon and hands each to entry(),
 * which checks the modes, ids and status before decoding the paths through pathField(). One
 * malformed entry makes the whole parse return none.
 */
#include "CorvantaDomain/Diffs/ChangedPath.h"

#include "CorvantaDomain/Diffs/GitPathQuoting.h"

#include <algorithm>
#include <cstring>

namespace corvanta {

namespace {

bool isMode(std::string_view word) {
    return word.size() == 6 &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '7'; });
}

// The lengths are those of full SHA-1 and SHA-256 ids in hexadecimal; abbreviated or upper-case
// ids are refused.
bool isObject(std::string_view word) {
    return (word.size() == 40 || word.size() == 64) && std::all_of(word.begin(), word.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// One path field: git's quoted form decoded, or the name itself where git wrote it bare (it never
// does for a name holding a quote, a tab or a line end).
std::optional<std::string> pathField(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    if (text.front() == '"') {
        auto quoted = gitpath::quotedPrefix(text);
        // The quoted form must fill the whole field, so text after the closing quote is refused.
        if (!quoted || quoted->length != text.size() || quoted->name.empty())
            return std::nullopt;
        return std::move(quoted->name);
    }
    if (gitpath::needsQuoting(text))
        return std::nullopt;
    return std::string(text);
}

std::optional<ChangedPath> entry(std::string_view line) {
    // ":<old mode> <new mode> <old id> <new id> <letter>[score]", a tab, then the path or paths.
    auto tab = line.find('\t');
    if (tab == std::string_view::npos)
        return std::nullopt;
    // Drops the leading colon, which parseRawChanges() has already checked.
    auto header = line.substr(1, tab - 1);
    std::vector<std::string_view> words;
    std::size_t from = 0;
    // With <= a trailing space yields an empty last word: "a b " gives three words, so stray
    // spaces fail the count below instead of being ignored.
    while (from <= header.size()) {
        auto space = header.find(' ', from);
        if (space == std::string_view::npos)
            space = header.size();
        words.push_back(header.substr(from, space - from));
        from = space + 1;
    }
    if (words.size() != 5 || !isMode(words[0]) || !isMode(words[1]) || !isObject(words[2]) ||
        words[2].size() != words[3].size() || !isObject(words[3]) || words[4].empty())
        return std::nullopt;
    ChangedPath change{words[4].front(),      std::string(words[0]), std::string(words[1]),
                       std::string(words[2]), std::string(words[3]), {},
                       std::nullopt};
    // For "R086" the status is R and the score "086"; the score is checked but not kept.
    auto score = words[4].substr(1);
    bool twoPaths = change.status == 'R' || change.status == 'C';
    if (!std::strchr("ADMRCT", change.status) || (!twoPaths && !score.empty()) || score.size() > 3 ||
        !std::all_of(score.begin(), score.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    auto paths = line.substr(tab + 1);
    auto between = paths.find('\t');
    // A rename or copy must have a second path and every other status must not; a mismatch either
    // way is refused.
    if (twoPaths != (between != std::string_view::npos))
        return std::nullopt;
    auto first = pathField(paths.substr(0, between));
    if (!first)
        return std::nullopt;
    if (!twoPaths) {
        change.path = std::move(*first);
        return change;
    }
    auto second = pathField(paths.substr(between + 1));
    if (!second)
        return std::nullopt;
    change.oldPath = std::move(*first);
    change.path = std::move(*second);
    return change;
}

} // namespace

std::optional<RawChanges> parseRawChanges(std::string_view text) {
    RawChanges raw;
    std::size_t at = 0;
    while (at < text.size() && text[at] == ':') {
        auto feed = text.find('\n', at);
        // Each entry must end in a line feed, so a list cut off in the middle of a line is
        // refused.
        if (feed == std::string_view::npos)
            return std::nullopt;
        auto change = entry(text.substr(at, feed - at));
        if (!change)
            return std::nullopt;
        raw.changes.push_back(std::move(*change));
        at = feed + 1;
    }
    // Only one blank line is skipped. Text that starts with neither a colon nor a line feed gives
    // an empty list with end at 0.
    if (at < text.size() && text[at] == '\n')
        ++at;
    raw.end = at;
    return raw;
}

std::vector<ChangedPath> withoutRenames(const std::vector<ChangedPath>& changes) {
    std::vector<ChangedPath> plain;
    for (const auto& change : changes) {
        if (change.status != 'R' && change.status != 'C') {
            plain.push_back(change);
            continue;
        }
        // The zero id is as long as the entry's own ids, so it suits both id lengths.
        const std::string none(change.oldObject.size(), '0');
        // A copy leaves its source in place, so only a rename adds a deletion: R from a to b
        // becomes D a, then A b. An R entry must have oldPath set, as entry() ensures.
        if (change.status == 'R')
            plain.push_back({'D', change.oldMode, ChangedPath::noMode, change.oldObject, none,
                             *change.oldPath, std::nullopt});
        plain.push_back(
            {'A', ChangedPath::noMode, change.newMode, none, change.newObject, change.path, std::nullopt});
    }
    return plain;
}

} // namespace corvanta
