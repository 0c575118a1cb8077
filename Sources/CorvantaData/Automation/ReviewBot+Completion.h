#pragma once

#include "CorvantaData/Automation/BotReviewCompletion.h"
#include "CorvantaData/Automation/BotReviewRequest.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"
#include "CorvantaDomain/Reviews/ReviewComment.h"

#include <optional>
#include <vector>

namespace corvanta {

// The bot's latest finished review among the events (GitHub's order), for the summary's head commit
// unless `ignoringHead`; the first of equally late ones wins.
std::optional<BotReviewCompletion> completion(ReviewBot bot, const PullRequestSummary& summary,
                                              const std::vector<ReviewComment>& events, bool ignoringHead);

// Whether a review asked of the bot for the pull request's current head is still outstanding.
bool isWaiting(ReviewBot bot, const PullRequestSummary& summary,
               const std::optional<BotReviewRequest>& request, const std::vector<ReviewComment>& events);

} // namespace corvanta
