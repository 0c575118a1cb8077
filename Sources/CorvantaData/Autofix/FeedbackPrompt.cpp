/*
 * Supplies the instruction text for a prompt: text looks up the user's version in the defaults
 * under key and falls back to defaultText. The title is part of that key and is also what
 * feedbackPromptFromTitle matches, so rewording a title leaves text stored under the old one
 * unread.
 */
#include "CorvantaData/Autofix/FeedbackPrompt.h"

#include "CorvantaDomain/Kit/Unicode.h"

namespace corvanta {

std::string_view title(FeedbackPrompt prompt) {
    switch (prompt) {
    case FeedbackPrompt::localReview:
        return "Local review";
    case FeedbackPrompt::localFix:
        return "Local fix and commit";
    case FeedbackPrompt::remoteFix:
        return "GitHub fix and commit";
    case FeedbackPrompt::commit:
        return "Commit unfinished fixes";
    }
    // Reached only by a value outside the enumerators, such as one from a cast. The switch has no
    // default label, so compilers can warn when a new case is left out.
    return {};
}

std::optional<FeedbackPrompt> feedbackPromptFromTitle(std::string_view text) {
    // The comparison is exact: "Local review" gives localReview, while "local review" gives none.
    for (auto prompt : allFeedbackPrompts)
        if (title(prompt) == text)
            return prompt;
    return std::nullopt;
}

std::string key(FeedbackPrompt prompt) {
    return "feedbackPrompt." + std::string(title(prompt));
}

std::string_view defaultText(FeedbackPrompt prompt) {
    switch (prompt) {
    case FeedbackPrompt::localReview:
        return "Review the supplied diff for actionable bugs introduced by these changes.\n"
               "Also suggest major improvements to readability, documentation and security when "
               "supported by this diff.\n"
               "Focus on substantial impact; omit cosmetic preferences and minor style suggestions.\n"
               "Give each finding a concise title, supporting evidence and its impact or the benefit of "
               "the suggested improvement.\n"
               "For bugs and security risks, explain the trigger or conditions required.\n"
               "Return an empty findings array when you cannot substantiate a significant issue or "
               "improvement.";
    case FeedbackPrompt::localFix:
        return "Verify the local review findings, make focused fixes, run relevant checks and commit the "
               "changes.";
    case FeedbackPrompt::remoteFix:
        return "Verify all supplied reviews and failing required CI output, make focused fixes, run "
               "relevant local checks and commit the changes.";
    case FeedbackPrompt::commit:
        return "Inspect the uncommitted changes and commit only the fixes you made for the original "
               "autofix task. Run relevant checks before committing. Do not start another review or fix "
               "round.";
    }
    return {};
}

std::string text(FeedbackPrompt prompt, const UserDefaults& defaults) {
    auto stored = defaults.string(key(prompt));
    // Trimming only decides whether the stored text is blank. A stored " Fix it " comes back with
    // its spaces, while three spaces alone give the default.
    if (!stored || unicode::trimmed(*stored).empty())
        return std::string(defaultText(prompt));
    return *stored;
}

} // namespace corvanta
