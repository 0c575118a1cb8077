/*
 * Maps each review bot to its fixed words and back: the stored word, the GitHub login, the display
 * name and the icon.
 */
#include "CorvantaDomain/Reviews/ReviewBot.h"

namespace corvanta {

std::string_view rawValue(ReviewBot bot) {
    // Whatever is not copilot is answered as CodeRabbit, here and in the three lookups below, so a
    // new enumerator needs its own case in each of them.
    return bot == ReviewBot::copilot ? "copilot" : "codeRabbit";
}

std::optional<ReviewBot> reviewBotFromRawValue(std::string_view text) {
    if (text == "copilot")
        return ReviewBot::copilot;
    if (text == "codeRabbit")
        return ReviewBot::codeRabbit;
    return std::nullopt;
}

std::string_view login(ReviewBot bot) {
    return bot == ReviewBot::copilot ? "copilot-pull-request-reviewer" : "coderabbitai";
}

std::string_view displayName(ReviewBot bot) {
    return bot == ReviewBot::copilot ? "Copilot" : "CodeRabbit";
}

std::string_view iconAssetName(ReviewBot bot) {
    return bot == ReviewBot::copilot ? "octicon-copilot" : "reviewer-coderabbit";
}

// An absent author matches no bot. For CodeRabbit both "coderabbitai" and "coderabbitai[bot]"
// match, but "CodeRabbitAI" does not.
bool matches(ReviewBot bot, const std::optional<std::string>& author) {
    if (!author)
        return false;
    std::string name(login(bot));
    return *author == name || *author == name + "[bot]";
}

Json toJson(ReviewBot bot) {
    return Json(std::string(rawValue(bot)));
}

ReviewBot reviewBotFromJson(const Json& value) {
    auto text = json::asString(value, "review bot");
    auto bot = reviewBotFromRawValue(text);
    if (!bot)
        throw JsonError("Unknown review bot \"" + text + "\"");
    return *bot;
}

} // namespace corvanta
