#pragma once

#include "CorvantaData/Automation/BotReviewCompletion.h"
#include "CorvantaDomain/Reviews/ReviewComment.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::CodeRabbitFeedback {

// The finished CodeRabbit reviews of `head` among the pull request's events, in their order: its
// reviews of that head, and its summary comment while that reports no actionable comments for the
// head (identified by the comment and the review run). Events without a node id or a date count
// for nothing.
std::vector<BotReviewCompletion> completions(const std::vector<ReviewComment>& events, std::string_view head);

// The minor findings (nitpicks, comments outside the diff range) of a finished CodeRabbit review
// of `head`: from its first such section to the review-info block or the end of the body, trimmed.
std::optional<std::string> findings(const ReviewComment& review, std::string_view head);

} // namespace corvanta::CodeRabbitFeedback
