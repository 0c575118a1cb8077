/*
 * Reconciles the current review-bot choice with the historical Copilot and CodeRabbit fields.
 * Readers prefer the newer preferredReviewBot and botRequests and fall back to the old fields, so
 * records holding only those still give an answer.
 */
#include "CorvantaData/Automation/PullRequestAutomation.h"

namespace corvanta {

bool PullRequestAutomation::autofixBots() const {
    return autofixCopilot || codeRabbitEnabled.value_or(false);
}

void PullRequestAutomation::setAutofixBots(bool enabled) {
    // Pin the effective bot first, so that dropping the historical CodeRabbit flag keeps the choice.
    ReviewBot bot = reviewBot();
    autofixCopilot = enabled;
    // autofixBots() is true if either flag is set, so switching off must clear this one as well.
    codeRabbitEnabled.reset();
    preferredReviewBot = bot;
}

bool PullRequestAutomation::autofixCodeRabbit() const {
    return codeRabbitEnabled.value_or(false);
}

void PullRequestAutomation::setAutofixCodeRabbit(bool enabled) {
    codeRabbitEnabled = enabled;
}

ReviewBot PullRequestAutomation::reviewBot() const {
    if (preferredReviewBot)
        return *preferredReviewBot;
    return codeRabbitEnabled.value_or(false) ? ReviewBot::codeRabbit : ReviewBot::copilot;
}

void PullRequestAutomation::setReviewBot(ReviewBot bot) {
    preferredReviewBot = bot;
}

std::optional<BotReviewRequest> PullRequestAutomation::botRequest(ReviewBot bot) const {
    if (botRequests) {
        auto it = botRequests->find(bot);
        if (it != botRequests->end())
            return it->second;
    }
    // Reached only when the map has no entry for the bot; an entry there wins over the historical
    // fields.
    if (bot == ReviewBot::copilot && copilotHead)
        return BotReviewRequest{
            .head = copilotHead, .date = copilotRequestedAt, .previousCompletion = std::nullopt};
    return std::nullopt;
}

// Undated requests are passed over, and the first match in allReviewBots order wins. An empty
// `head` matches a dated request that has no head.
std::optional<ReviewBot> PullRequestAutomation::requestedBot(const std::optional<std::string>& head) const {
    for (auto bot : allReviewBots) {
        auto request = botRequest(bot);
        if (!request || !request->date)
            continue;
        if (request->head == head)
            return bot;
    }
    return std::nullopt;
}

} // namespace corvanta
