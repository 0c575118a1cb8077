/*
 * Finds finished CodeRabbit reviews of one head among a pull request's events. An event counts
 * either as a submitted review of that commit or, when it has no kind, as a summary comment whose
 * body `cleanRun` accepts. Both paths yield an id and the event's date, in event order.
 */
#include "CorvantaData/Automation/CodeRabbitFeedback.h"

#include "CorvantaDomain/Reviews/ReviewBot.h"

#include <optional>
#include <string>

namespace corvanta::CodeRabbitFeedback {

namespace {

// These texts are searched for literally, so a change in the bot's wording makes `cleanRun` return
// nothing.
constexpr std::string_view sectionStart = "<!-- recent_review_start -->";
constexpr std::string_view sectionEnd = "<!-- recent_review_end -->";
constexpr std::string_view noFindings = "No actionable comments were generated in the recent review.";
constexpr std::string_view runMarker = "**Run ID**: `";

bool isFinishedReview(std::string_view kind) {
    return kind == "COMMENTED" || kind == "CHANGES_REQUESTED" || kind == "APPROVED";
}

// The account type is required as well as the name, so a user account with a matching name is not
// accepted.
bool isFromCodeRabbit(const ReviewComment& event) {
    return event.authorType == "Bot" && matches(ReviewBot::codeRabbit, event.author);
}

// The run a summary comment reports as finished without findings for `head`.
std::optional<std::string> cleanRun(std::string_view body, std::string_view head) {
    auto start = body.find(sectionStart);
    if (start == std::string_view::npos)
        return std::nullopt;
    start += sectionStart.size();
    auto end = body.find(sectionEnd, start);
    if (end == std::string_view::npos)
        return std::nullopt;
    auto section = body.substr(start, end - start);
    // The section names the reviewed head as the end of the compared range.
    std::string reviewedHead = " and " + std::string(head) + ".";
    if (section.find(noFindings) == std::string_view::npos ||
        section.find(reviewedHead) == std::string_view::npos)
        return std::nullopt;
    auto marker = section.find(runMarker);
    if (marker == std::string_view::npos)
        return std::nullopt;
    // The first stretch of text between backquotes after the marker.
    auto rest = section.substr(marker + runMarker.size());
    // Skips further backquotes; if no closing one follows, the rest of the section is the id.
    auto begin = rest.find_first_not_of('`');
    if (begin == std::string_view::npos)
        return std::nullopt;
    rest = rest.substr(begin);
    return std::string(rest.substr(0, rest.find('`')));
}

} // namespace

std::vector<BotReviewCompletion> completions(const std::vector<ReviewComment>& events,
                                             std::string_view head) {
    std::vector<BotReviewCompletion> found;
    for (const auto& event : events) {
        if (!isFromCodeRabbit(event) || !event.nodeID || !event.date)
            continue;
        if (event.commit && *event.commit == head && isFinishedReview(event.kind)) {
            found.push_back({*event.nodeID, *event.date});
            continue;
        }
        // A review with a kind that failed the test above, such as one of another commit, must not
        // be read as a summary.
        if (!event.kind.empty())
            continue;
        // The run is part of the id because the same comment can report several runs, and each
        // must count as a new completion.
        if (auto run = cleanRun(event.body, head))
            found.push_back({*event.nodeID + ":" + *run, *event.date});
    }
    return found;
}

} // namespace corvanta::CodeRabbitFeedback
