#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// The GitHub review bots that can be asked to review a pull request.
enum class ReviewBot { copilot, codeRabbit };

inline constexpr std::array<ReviewBot, 2> allReviewBots{ReviewBot::copilot, ReviewBot::codeRabbit};

std::string_view rawValue(ReviewBot bot); // "copilot", "codeRabbit"
std::optional<ReviewBot> reviewBotFromRawValue(std::string_view text);
std::string_view login(ReviewBot bot);
std::string_view displayName(ReviewBot bot);
std::string_view iconAssetName(ReviewBot bot);
// The author is the bot's login, or its login followed by "[bot]"; case-sensitive.
bool matches(ReviewBot bot, const std::optional<std::string>& author);

Json toJson(ReviewBot bot);
// Throws JsonError unless the value is one of the raw words.
ReviewBot reviewBotFromJson(const Json& value);

} // namespace corvanta
