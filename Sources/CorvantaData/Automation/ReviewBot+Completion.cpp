/*
 * Decides from a pull request's events when a review bot last finished and whether a requested
 * review is still outstanding. CodeRabbit's completions come from CodeRabbitFeedback, while those
 * of other bots are filtered out of the events here; both lists are reduced to the latest entry.
 * The waiting check weighs completions against the request's date, head and previous completion.
 */
#include "CorvantaData/Automation/CodeRabbitFeedback.h"
#include "CorvantaData/Automation/ReviewBot+Completion.h"

#include <string>

namespace corvanta {

namespace {

bool isFinishedReview(std::string_view kind) {
    return kind == "COMMENTED" || kind == "APPROVED" || kind == "CHANGES_REQUESTED";
}

// A later completion replaces the current one only when it is strictly later.
std::optional<BotReviewCompletion> latest(const std::vector<BotReviewCompletion>& completions) {
    std::optional<BotReviewCompletion> best;
    for (const auto& completion : completions) {
        if (!best || completion.date > best->date)
            best = completion;
    }
    return best;
}

std::vector<BotReviewCompletion> reviewerCompletions(ReviewBot bot, const PullRequestSummary& summary,
                                                     const std::vector<ReviewComment>& events,
                                                     bool ignoringHead) {
    std::vector<BotReviewCompletion> found;
    for (const auto& event : events) {
        if (event.authorType != "Bot" || !matches(bot, event.author) || !isFinishedReview(event.kind))
            continue;
        if (!ignoringHead && event.commit != summary.headCommit)
            continue;
        if (!event.date)
            continue;
        // The numeric id stands in for a missing node ID, so the completion still has an id to
        // compare with a request's previousCompletion.
        found.push_back({event.nodeID ? *event.nodeID : std::to_string(event.id), *event.date});
    }
    return found;
}

} // namespace

std::optional<BotReviewCompletion> completion(ReviewBot bot, const PullRequestSummary& summary,
                                              const std::vector<ReviewComment>& events, bool ignoringHead) {
    if (bot == ReviewBot::codeRabbit) {
        // CodeRabbit completions are looked up by head, so without one there is no answer;
        // ignoringHead has no effect on this branch.
        if (!summary.headCommit)
            return std::nullopt;
        return latest(CodeRabbitFeedback::completions(events, *summary.headCommit));
    }
    return latest(reviewerCompletions(bot, summary, events, ignoringHead));
}

bool isWaiting(ReviewBot bot, const PullRequestSummary& summary,
               const std::optional<BotReviewRequest>& request, const std::vector<ReviewComment>& events) {
    // The summary's own flag is enough for Copilot, even when no request was recorded.
    if (bot == ReviewBot::copilot && summary.awaitsCopilotReview)
        return true;
    if (!request || !request->date)
        return false;
    // A request made for head a1 is not awaited once the head is b2. When either head is unknown
    // the request still counts.
    if (request->head && summary.headCommit && *request->head != *summary.headCommit)
        return false;
    std::vector<BotReviewCompletion> weighed;
    if (bot == ReviewBot::codeRabbit) {
        // For CodeRabbit every completion is weighed, for other bots only the latest. A request
        // without a head accepts a review of any commit.
        weighed = CodeRabbitFeedback::completions(events, summary.headCommit.value_or(""));
    } else if (auto found = completion(bot, summary, events, !request->head)) {
        weighed.push_back(*found);
    }
    for (const auto& done : weighed) {
        // With a request dated 10:00, a completion at 10:00 keeps the wait going and one at 10:01
        // ends it, unless its id is the one the request already recorded as previous.
        if (done.date > *request->date && request->previousCompletion != done.id)
            return false;
    }
    return true;
}

} // namespace corvanta
