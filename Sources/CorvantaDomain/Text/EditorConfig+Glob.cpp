#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Text/EditorConfig.h"

namespace corvanta::EditorConfig {

namespace {

using characters::Characters;

// One step of a pattern: a character, "?", a class, "*" (within one folder) or "**" (across folders).
struct Token {
    enum class Kind { literal, anyOne, characterClass, star, doubleStar };
    Kind kind;
    std::size_t begin = 0, end = 0; // the character, or the class body, as pattern indices
};

std::vector<Token> tokens(const Characters& pattern) {
    std::vector<Token> result;
    for (std::size_t p = 0; p < pattern.size();) {
        auto c = pattern[p];
        if (c == "*") {
            bool crossesFolders = p + 1 < pattern.size() && pattern[p + 1] == "*";
            result.push_back({crossesFolders ? Token::Kind::doubleStar : Token::Kind::star});
            p += crossesFolders ? 2 : 1;
            continue;
        }
        if (c == "?") {
            result.push_back({Token::Kind::anyOne});
            ++p;
            continue;
        }
        if (c == "[") {
            std::size_t close = p + 1;
            while (close < pattern.size() && pattern[close] != "]")
                ++close;
            if (close < pattern.size() && close != p + 1) {
                result.push_back({Token::Kind::characterClass, p + 1, close});
                p = close + 1;
                continue;
            }
            // An empty or unclosed class is a literal bracket.
        }
        result.push_back({Token::Kind::literal, p, p + 1});
        ++p;
    }
    return result;
}

// Whether one subject character is in the class body between `begin` and `end` (pattern indices).
bool inClass(const Characters& pattern, std::size_t begin, std::size_t end, std::string_view character) {
    bool negated = pattern[begin] == "!" || pattern[begin] == "^";
    if (negated)
        ++begin;
    bool found = false;
    for (std::size_t i = begin; i < end && !found;) {
        if (i + 2 < end && pattern[i + 1] == "-") {
            // UTF-8 texts compare byte-wise in code-point order.
            found = pattern[i] <= character && character <= pattern[i + 2];
            i += 3;
        } else {
            found = pattern[i] == character;
            ++i;
        }
    }
    return found != negated;
}

// Matches one expanded pattern against a whole subject by following every place in the pattern the
// subject read so far can have reached at once: time grows with pattern times subject, whatever the
// stars, and nothing recurses.
bool matchesCharacters(const Characters& pattern, const Characters& subject) {
    auto steps = tokens(pattern);
    const std::size_t end = steps.size();
    std::vector<char> current(end + 1, 0), next(end + 1, 0);
    // A star may match nothing: reaching it reaches what follows it too.
    auto reach = [&](std::vector<char>& states, std::size_t at) {
        while (!states[at]) {
            states[at] = 1;
            if (at == end ||
                (steps[at].kind != Token::Kind::star && steps[at].kind != Token::Kind::doubleStar))
                break;
            ++at;
        }
    };
    reach(current, 0);
    for (const auto& character : subject) {
        std::fill(next.begin(), next.end(), 0);
        bool folder = character == "/";
        bool any = false;
        for (std::size_t at = 0; at < end; ++at) {
            if (!current[at])
                continue;
            const auto& step = steps[at];
            switch (step.kind) {
            case Token::Kind::star:
                if (!folder)
                    reach(next, at);
                break;
            case Token::Kind::doubleStar:
                reach(next, at);
                break;
            case Token::Kind::anyOne:
                if (!folder)
                    reach(next, at + 1);
                break;
            case Token::Kind::characterClass:
                if (!folder && inClass(pattern, step.begin, step.end, character))
                    reach(next, at + 1);
                break;
            case Token::Kind::literal:
                if (pattern[step.begin] == character)
                    reach(next, at + 1);
                break;
            }
        }
        for (char state : next)
            any = any || state;
        if (!any)
            return false;
        current.swap(next);
    }
    return current[end] != 0;
}

bool matchesPattern(std::string_view pattern, std::string_view subject) {
    return matchesCharacters(unicode::graphemes(pattern), unicode::graphemes(subject));
}

std::string_view fileName(std::string_view relativePath) {
    auto pieces = characters::split(relativePath, "/");
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        if (!it->empty())
            return *it;
    return {};
}

} // namespace

namespace {

// The expansions of `glob` in order, each group's alternatives read again for groups of their own;
// false once more patterns, or more bytes, would be made than the budgets allow. A work list
// rather than recursion: a header of thousands of groups cannot exhaust the stack.
bool expandInto(std::string_view glob, std::vector<std::string>& patterns) {
    std::size_t bytes = 0;
    std::vector<std::string> pending{std::string(glob)};
    while (!pending.empty()) {
        std::string candidate = std::move(pending.back());
        pending.pop_back();
        auto open = characters::find(candidate, "{");
        auto close = open == std::string_view::npos ? open : characters::find(candidate, "}", open + 1);
        if (close == std::string_view::npos) {
            if (patterns.size() >= maxExpandedPatterns)
                return false;
            patterns.push_back(std::move(candidate));
            continue;
        }
        std::string_view view = candidate;
        auto prefix = view.substr(0, open);
        auto suffix = view.substr(close + 1);
        auto alternatives = characters::split(view.substr(open + 1, close - open - 1), ",");
        // Pushed last first, so the first alternative is expanded first.
        for (auto it = alternatives.rbegin(); it != alternatives.rend(); ++it) {
            bytes += prefix.size() + it->size() + suffix.size();
            if (bytes > maxExpandedBytes)
                return false;
            std::string expansion;
            expansion.reserve(prefix.size() + it->size() + suffix.size());
            expansion.append(prefix).append(*it).append(suffix);
            pending.push_back(std::move(expansion));
        }
    }
    return true;
}

} // namespace

std::vector<std::string> expanded(std::string_view glob) {
    // Brace groups multiply: a section header from a cloned repository could otherwise ask for
    // millions of patterns. Past a budget the section matches nothing.
    std::vector<std::string> patterns;
    if (glob.size() > maxHeaderLength || !expandInto(glob, patterns))
        return {};
    return patterns;
}

std::string_view pathRelativeTo(std::string_view path, std::string_view directory) {
    std::string folder(directory);
    if (!folder.ends_with('/'))
        folder += '/';
    if (characters::hasPrefix(path, folder))
        return path.substr(folder.size());
    return path;
}

bool matches(std::string_view glob, std::string_view path) {
    for (auto& pattern : expanded(glob)) {
        std::string_view view = pattern;
        bool matched;
        if (characters::find(view, "/") != std::string_view::npos) {
            if (characters::hasPrefix(view, "/"))
                view.remove_prefix(1);
            matched = matchesPattern(view, path);
        } else {
            matched = matchesPattern(view, fileName(path));
        }
        if (matched)
            return true;
    }
    return false;
}

} // namespace corvanta::EditorConfig
