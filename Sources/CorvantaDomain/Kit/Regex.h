#pragma once

// ICU regular expressions over UTF-8 text (\A, \z, back-references, Unicode classes).
// Ranges are byte offsets into the searched text.

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace corvanta {

struct RegexRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const RegexRange&) const = default;
};

struct RegexMatch {
    RegexRange range;
    // Capture groups 1...n; absent when the group took no part in the match.
    std::vector<std::optional<RegexRange>> groups;

    std::string_view text(std::string_view subject) const { return subject.substr(range.begin, range.end - range.begin); }
    std::optional<std::string_view> group(std::string_view subject, std::size_t number) const;
};

class Regex {
public:
    enum Option : unsigned {
        none = 0,
        caseInsensitive = 1u << 0,
        multiline = 1u << 1, // ^ and $ at line ends
        dotAll = 1u << 2,    // . matches line ends too
    };

    // Throws std::invalid_argument for a pattern ICU cannot compile.
    explicit Regex(std::string_view pattern, unsigned options = none);
    // None for a pattern ICU cannot compile.
    static std::optional<Regex> make(std::string_view pattern, unsigned options = none);

    std::optional<RegexMatch> firstMatch(std::string_view text, std::size_t from = 0) const;
    std::vector<RegexMatch> allMatches(std::string_view text) const;
    bool contains(std::string_view text) const { return firstMatch(text).has_value(); }
    // The whole text matches the pattern.
    bool matchesWhole(std::string_view text) const;

private:
    Regex() = default;
    std::shared_ptr<const icu::RegexPattern> pattern_;
};

} // namespace corvanta
