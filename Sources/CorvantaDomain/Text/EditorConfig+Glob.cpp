#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Text/EditorConfig.h"

namespace corvanta::EditorConfig {

namespace {

using characters::Characters;

// Matches one expanded pattern against a whole subject, character by character. Failed states are
// remembered, so patterns with many stars stay linear in practice instead of exponential.
class Matcher {
public:
    Matcher(const Characters& pattern, const Characters& subject)
        : pattern_(pattern), subject_(subject), failed_((pattern.size() + 1) * (subject.size() + 1), false) {}

    bool matches(std::size_t p, std::size_t s) {
        const std::size_t state = p * (subject_.size() + 1) + s;
        if (failed_[state])
            return false;
        bool result = walk(p, s);
        if (!result)
            failed_[state] = true;
        return result;
    }

private:
    bool walk(std::size_t p, std::size_t s) {
        const std::size_t patternEnd = pattern_.size();
        const std::size_t subjectEnd = subject_.size();
        while (true) {
            if (p == patternEnd)
                return s == subjectEnd;
            auto c = pattern_[p];
            if (c == "*") {
                bool crossesFolders = p + 1 < patternEnd && pattern_[p + 1] == "*";
                std::size_t rest = p + (crossesFolders ? 2 : 1);
                for (std::size_t k = s; k <= subjectEnd; ++k) {
                    if (matches(rest, k))
                        return true;
                    if (!crossesFolders && k < subjectEnd && subject_[k] == "/")
                        return false;
                }
                return false;
            }
            if (c == "?") {
                if (s == subjectEnd || subject_[s] == "/")
                    return false;
                ++p, ++s;
                continue;
            }
            if (c == "[") {
                std::size_t close = p + 1;
                while (close < patternEnd && pattern_[close] != "]")
                    ++close;
                if (close < patternEnd && close != p + 1) {
                    if (s == subjectEnd || subject_[s] == "/" || !matchesClass(p + 1, close, subject_[s]))
                        return false;
                    p = close + 1, ++s;
                    continue;
                }
                // An empty or unclosed class is a literal bracket.
            }
            if (s == subjectEnd || subject_[s] != c)
                return false;
            ++p, ++s;
        }
    }

    // The class body between `begin` and `end` (pattern indices) against one subject character.
    bool matchesClass(std::size_t begin, std::size_t end, std::string_view character) const {
        bool negated = pattern_[begin] == "!" || pattern_[begin] == "^";
        if (negated)
            ++begin;
        return contains(begin, end, character) != negated;
    }

    bool contains(std::size_t begin, std::size_t end, std::string_view character) const {
        for (std::size_t i = begin; i < end;) {
            if (i + 2 < end && pattern_[i + 1] == "-") {
                // UTF-8 texts compare byte-wise in code-point order.
                if (pattern_[i] <= character && character <= pattern_[i + 2])
                    return true;
                i += 3;
            } else {
                if (pattern_[i] == character)
                    return true;
                ++i;
            }
        }
        return false;
    }

    const Characters& pattern_;
    const Characters& subject_;
    std::vector<bool> failed_;
};

bool matchesPattern(std::string_view pattern, std::string_view subject) {
    auto patternCharacters = unicode::graphemes(pattern);
    auto subjectCharacters = unicode::graphemes(subject);
    return Matcher(patternCharacters, subjectCharacters).matches(0, 0);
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

// Appends the expansions of `glob`; false once more than `budget` patterns would be made.
bool expandInto(std::string_view glob, std::vector<std::string>& patterns, std::size_t budget) {
    auto open = characters::find(glob, "{");
    auto close = open == std::string_view::npos ? open : characters::find(glob, "}", open + 1);
    if (close == std::string_view::npos) {
        if (patterns.size() >= budget)
            return false;
        patterns.emplace_back(glob);
        return true;
    }
    auto prefix = glob.substr(0, open);
    auto suffix = glob.substr(close + 1);
    for (auto alternative : characters::split(glob.substr(open + 1, close - open - 1), ",")) {
        std::string candidate;
        candidate.reserve(prefix.size() + alternative.size() + suffix.size());
        candidate.append(prefix).append(alternative).append(suffix);
        if (!expandInto(candidate, patterns, budget))
            return false;
    }
    return true;
}

} // namespace

std::vector<std::string> expanded(std::string_view glob) {
    // Brace groups multiply: a section header from a cloned repository could otherwise ask for
    // millions of patterns. Past the budget the section matches nothing.
    std::vector<std::string> patterns;
    if (!expandInto(glob, patterns, maxExpandedPatterns))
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
