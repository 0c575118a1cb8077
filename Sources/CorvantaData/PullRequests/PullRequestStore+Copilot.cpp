/*
 * Records that a bot was asked to review the current head of a pull request, and reads that
 * request back. A claim is decided inside updateAutomation, from the stored automation and the
 * cached review events, and does not contact GitHub itself. Callers learn that they lost a claim
 * from the exception.
 */
#include "CorvantaData/Automation/ReviewBot+Completion.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaData/Sessions/SessionServiceError.h"

namespace corvanta {

void PullRequestStore::claimBotReview(ReviewBot bot, const std::string& repositoryPath,
                                      const PullRequestSummary& summary) const {
    if (summary.state != "OPEN" || !summary.headCommit || summary.headCommit->empty())
        throw SessionServiceError("Wait for the current PR head before requesting a review.");
    auto events = cachedConversation(repositoryPath, summary.number, std::nullopt).events;
    Date claimedAt = now();
    bool claimed = false;
    // The check and the claim run under the metadata lock: of two overlapping claims one wins.
    updateAutomation(repositoryPath, summary, [&](PullRequestAutomation& automation) {
        auto holder = automation.requestedBot(summary.headCommit);
        // Another bot that holds this head blocks the claim. The same bot goes on to the next
        // check, which refuses only while its request is still waiting.
        if (holder && *holder != bot)
            return;
        if (isWaiting(bot, summary, automation.botRequest(bot), events))
            return;
        automation.preferredReviewBot = bot;
        // The id of a completion that is already there is kept with the new request, so the
        // earlier review can be told from the one being asked for.
        auto previous = completion(bot, summary, events, false);
        if (!automation.botRequests)
            automation.botRequests.emplace();
        (*automation.botRequests)[bot] =
            BotReviewRequest::made(summary.headCommit, claimedAt,
                                   previous ? std::optional<std::string>(previous->id) : std::nullopt);
        claimed = true;
    });
    // An early return in the lambda cannot report a refusal, so the flag carries it out of the
    // write.
    if (!claimed)
        throw SessionServiceError("A review is already requested for this head.");
}

std::optional<BotReviewRequest> PullRequestStore::botReviewRequest(ReviewBot bot,
                                                                   const std::string& repositoryPath,
                                                                   const PullRequestSummary& summary) const {
    auto current = record();
    auto it = current->pullRequestAutomation.find(PullRequestAutomation::key(summary.url));
    if (it != current->pullRequestAutomation.end()) {
        if (auto request = it->second.botRequest(bot))
            return request;
    }
    if (bot != ReviewBot::copilot)
        return std::nullopt;
    // The older form of a Copilot request: a time alone.
    auto older = current->fetchedAt.find(copilotKey(repositoryPath, summary.number));
    if (older == current->fetchedAt.end())
        return std::nullopt;
    // Only the time is known in this form; head and earlier completion stay unset.
    return BotReviewRequest{std::nullopt, older->second, std::nullopt};
}

} // namespace corvanta
