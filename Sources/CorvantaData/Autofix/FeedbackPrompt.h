#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// The four user-editable instruction texts handed to agents with feedback.
enum class FeedbackPrompt { localReview, localFix, remoteFix, commit };

inline constexpr std::array<FeedbackPrompt, 4> allFeedbackPrompts{
    FeedbackPrompt::localReview, FeedbackPrompt::localFix, FeedbackPrompt::remoteFix, FeedbackPrompt::commit};

// The title, also the prompt's raw word and the settings window's label.
std::string_view title(FeedbackPrompt prompt);
// The case whose title equals `title` exactly.
std::optional<FeedbackPrompt> feedbackPromptFromTitle(std::string_view title);
// "feedbackPrompt." followed by the title.
std::string key(FeedbackPrompt prompt);
std::string_view defaultText(FeedbackPrompt prompt);
// The stored text, untrimmed; the default when nothing or only blanks are stored.
std::string text(FeedbackPrompt prompt, const UserDefaults& defaults);

} // namespace corvanta
