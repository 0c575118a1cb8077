/*
 * Cuts the nitpick and outside-diff findings out of a CodeRabbit review, after checking that the
 * review comes from that bot, belongs to the given head and has an accepted kind.
 */
#include "CorvantaData/Automation/CodeRabbitFeedback.h"
#include "CorvantaDomain/Kit/Regex.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"

namespace corvanta::CodeRabbitFeedback {

namespace {

// A count of zero is no section: the count must start with 1 to 9.
const Regex& sectionStart() {
    static const Regex pattern(
        R"(<summary>[^<]*(Nitpick comments|Outside diff range comments) \([1-9][0-9]*\)</summary>)");
    return pattern;
}

// "ℹ️" is U+2139 followed by the variation selector U+FE0F.
const Regex& reviewInfo() {
    static const Regex pattern("<details>\\s*<summary>\xE2\x84\xB9\xEF\xB8\x8F Review info</summary>");
    return pattern;
}

} // namespace

std::optional<std::string> findings(const ReviewComment& review, std::string_view head) {
    if (review.authorType != "Bot" || !matches(ReviewBot::codeRabbit, review.author))
        return std::nullopt;
    if (!review.commit || *review.commit != head)
        return std::nullopt;
    if (review.kind != "COMMENTED" && review.kind != "CHANGES_REQUESTED" && review.kind != "APPROVED")
        return std::nullopt;
    std::string_view body = review.body;
    // The earliest heading of either sort starts the cut, so when both sections are present the
    // second is carried along in the same text.
    auto start = sectionStart().firstMatch(body);
    if (!start)
        return std::nullopt;
    auto end = body.size();
    // The search begins after the heading. With a heading at byte 120 and the info block at 900,
    // bytes 120 up to 900 are kept; without an info block, everything to the end.
    if (auto info = reviewInfo().firstMatch(body, start->range.end))
        end = info->range.begin;
    auto section = unicode::trimmed(body.substr(start->range.begin, end - start->range.begin));
    return std::string(section);
}

} // namespace corvanta::CodeRabbitFeedback
