/*
 * Compiles patterns with ICU and searches UTF-8 text in place, so the offsets in a result index
 * the caller's bytes directly. Copies of a Regex share one compiled pattern, while each search
 * builds its own Search, which ties a matcher to the text for that call. An ICU failure during a
 * search ends it as if nothing more matched; only a pattern that does not compile is reported to
 * the caller.
 */
#include "CorvantaDomain/Kit/Regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

namespace corvanta {

std::optional<std::string_view> RegexMatch::group(std::string_view subject, std::size_t number) const {
    if (number == 0)
        return text(subject);
    // Group numbers start at 1 but the vector at 0. For (a)|(b) on "b", group 1 is absent and
    // group 2 is "b".
    if (number > groups.size() || !groups[number - 1])
        return std::nullopt;
    // The offsets only make sense for the same text that was searched, so the caller must pass
    // that text as subject.
    auto r = *groups[number - 1];
    return subject.substr(r.begin, r.end - r.begin);
}

namespace {

uint32_t icuFlags(unsigned options) {
    uint32_t flags = 0;
    if (options & Regex::caseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & Regex::multiline)
        flags |= UREGEX_MULTILINE;
    if (options & Regex::dotAll)
        flags |= UREGEX_DOTALL;
    return flags;
}

std::shared_ptr<const icu::RegexPattern> compile(std::string_view pattern, unsigned options) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    UText* ut = utext_openUTF8(nullptr, pattern.data(), static_cast<int64_t>(pattern.size()), &status);
    std::shared_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(ut, icuFlags(options), parseError, status));
    utext_close(ut);
    // ICU calls do nothing once the status holds a failure, so this one check covers both opening
    // the text and compiling.
    if (U_FAILURE(status))
        return nullptr;
    return compiled;
}

// Runs a matcher over UTF-8 text; the UText keeps native (byte) offsets.
class Search {
public:
    Search(const icu::RegexPattern& pattern, std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        ut_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        matcher_.reset(pattern.matcher(status));
        if (matcher_)
            matcher_->reset(ut_);
    }
    ~Search() { utext_close(ut_); }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    icu::RegexMatcher* matcher() { return matcher_.get(); }

    // Valid only right after a successful find or match, because the matcher's start and end
    // offsets describe that match.
    RegexMatch current() {
        UErrorCode status = U_ZERO_ERROR;
        RegexMatch match;
        match.range = {static_cast<std::size_t>(matcher_->start64(status)),
                       static_cast<std::size_t>(matcher_->end64(status))};
        int32_t count = matcher_->groupCount();
        for (int32_t g = 1; g <= count; ++g) {
            int64_t begin = matcher_->start64(g, status);
            int64_t end = matcher_->end64(g, status);
            // ICU gives -1 as the start of a group that took no part in the match; casting it to
            // size_t would yield a huge offset.
            if (begin < 0)
                match.groups.emplace_back(std::nullopt);
            else
                match.groups.emplace_back(
                    RegexRange{static_cast<std::size_t>(begin), static_cast<std::size_t>(end)});
        }
        return match;
    }

private:
    UText* ut_ = nullptr;
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

} // namespace

Regex::Regex(std::string_view pattern, unsigned options) : pattern_(compile(pattern, options)) {
    if (!pattern_)
        throw std::invalid_argument("Invalid regular expression: " + std::string(pattern));
}

std::optional<Regex> Regex::make(std::string_view pattern, unsigned options) {
    // The searches dereference pattern_ unchecked, so a Regex whose pattern failed to compile must
    // not leave this function.
    Regex regex;
    regex.pattern_ = compile(pattern, options);
    if (!regex.pattern_)
        return std::nullopt;
    return regex;
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text, std::size_t from) const {
    Search search(*pattern_, text);
    if (!search.matcher())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // ICU starts looking at byte from but still sees the whole text, so \A matches only at byte 0
    // and the offsets count from the start of the text. A from beyond the end sets a failure
    // status and gives no match.
    if (!search.matcher()->find(static_cast<int64_t>(from), status) || U_FAILURE(status))
        return std::nullopt;
    return search.current();
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
    std::vector<RegexMatch> matches;
    Search search(*pattern_, text);
    if (!search.matcher())
        return matches;
    // Each find goes on from the previous match and steps forward after an empty one, so x* on
    // "ab" ends after empty matches at 0, 1 and 2.
    while (search.matcher()->find())
        matches.push_back(search.current());
    return matches;
}

bool Regex::matchesWhole(std::string_view text) const {
    Search search(*pattern_, text);
    if (!search.matcher())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    // Both ends are anchored and alternatives are retried to reach the end: a|ab matches the whole
    // of "ab", though firstMatch would stop at "a".
    return search.matcher()->matches(status) && U_SUCCESS(status);
}

} // namespace corvanta
