/*
 * Renders a single review comment as "author: body" and converts it to and from JSON. For
 * CodeRabbit's comments the rendered text loses the severity header and the closing marker
 * comments, while the stored body keeps them.
 */
#include "CorvantaDomain/Reviews/ReviewThreadComment.h"

#include "CorvantaDomain/Kit/Regex.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"

namespace corvanta {

namespace {

// A first line like "_⚠️ Potential issue_ | _🟠 Major_" followed by its line breaks.
const Regex& severityHeader() {
    // The regex is built once, on the first call. The back-reference \1 requires the same emphasis
    // mark, "**" or "_", around every part, and \A limits the match to the start of the body. At
    // least one line break must follow, so a body consisting of the header line alone is left as
    // it is.
    static const Regex regex(
        R"(\A(\*\*|_)[^*\r\n]+\1[ \t]*\|[ \t]*\1[^*\r\n]+ (?:Critical|Major|Minor|Trivial)\1)"
        R"((?:[ \t]*\|[ \t]*\1[^*\r\n]+\1)?(?:[ \t]*\r?\n)+)");
    return regex;
}

// The run of marker HTML comments closing the body, each on a line of its own.
const Regex& trailingMarkers() {
    // Each marker must come after a line break and the run must reach the very end (\z), so a
    // marker with ordinary text after it stays. The [^<>]* part keeps a match from running past
    // the end of one HTML comment into another.
    static const Regex regex(R"((?:[ \t]*(?:\r?\n)+<!--\s*(?:fingerprinting:|cr-indicator-types:|cr-comment:)"
                             R"(|This is an auto-generated comment by CodeRabbit)[^<>]*-->)+[ \t\r\n]*\z)");
    return regex;
}

// Copies the stretches between matches, which relies on the matches coming in ascending order
// without overlap. With "abcde" and a match over offsets 1 to 3, "a" and then "de" are kept.
std::string removingMatches(const Regex& regex, const std::string& text) {
    auto matches = regex.allMatches(text);
    if (matches.empty())
        return text;
    std::string result;
    std::size_t at = 0;
    for (const auto& match : matches) {
        result.append(text, at, match.range.begin - at);
        at = match.range.end;
    }
    result.append(text, at, std::string::npos);
    return result;
}

} // namespace

ReviewThreadComment ReviewThreadComment::make(std::string author, std::string body,
                                              std::optional<std::string> id,
                                              std::optional<std::string> authorType) {
    return ReviewThreadComment{std::move(id), std::move(authorType), std::move(author), std::move(body)};
}

std::string withoutCodeRabbitBoilerplate(const std::string& body) {
    return removingMatches(trailingMarkers(), removingMatches(severityHeader(), body));
}

std::string ReviewThreadComment::asText() const {
    // The check is on the author's login, so text of the same shape written by anyone else is
    // shown in full.
    if (matches(ReviewBot::codeRabbit, author))
        return author + ": " + withoutCodeRabbitBoilerplate(body);
    return author + ": " + body;
}

Json toJson(const ReviewThreadComment& comment) {
    Json object = Json::object();
    json::setOptional(object, "id", comment.id);
    json::setOptional(object, "authorType", comment.authorType);
    json::set(object, "author", comment.author);
    json::set(object, "body", comment.body);
    return object;
}

ReviewThreadComment reviewThreadCommentFromJson(const Json& value) {
    json::asObject(value, "review thread comment");
    return ReviewThreadComment{
        .id = json::optionalString(value, "id"),
        .authorType = json::optionalString(value, "authorType"),
        .author = json::requireString(value, "author"),
        .body = json::requireString(value, "body"),
    };
}

} // namespace corvanta
