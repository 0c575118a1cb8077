#pragma once

#include "CorvantaData/Automation/PullRequestAutomation.h"

#include <optional>
#include <string_view>

namespace corvanta {

// The two moments of a feedback-and-autofix loop the user wants to hear about: it has finished, or it
// is stuck on something only the user can do.
enum class FeedbackNotice { finished, needsAttention };

// The record's notice, or none when its loop is in neither state. Pending texts are compared exactly,
// letter case and final stop included.
std::optional<FeedbackNotice> feedbackNotice(const PullRequestAutomation& record);

// "Autofix finished" or "Autofix needs attention".
std::string_view noticeTitle(FeedbackNotice notice);

} // namespace corvanta
