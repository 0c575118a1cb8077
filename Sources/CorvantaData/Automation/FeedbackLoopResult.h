#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <optional>
#include <string_view>

namespace corvanta {

// How a feedback loop last ended.
enum class FeedbackLoopResult { finished, stopped, failed };

std::string_view rawValue(FeedbackLoopResult result); // "Finished", "Stopped", "Failed"
std::optional<FeedbackLoopResult> feedbackLoopResultFromRawValue(std::string_view text);

Json toJson(FeedbackLoopResult result);
// Throws JsonError unless the value is one of the raw words, spelled exactly.
FeedbackLoopResult feedbackLoopResultFromJson(const Json& value);

} // namespace corvanta
