/*
 * Checks the feedback prompts: their order, titles, storage keys and default texts, and which text
 * applies once the user has stored one. The first test pins the fixed tables by index; the second
 * stores values in an in-memory UserDefaults and reads them back through text.
 */
#include "CorvantaData/Autofix/FeedbackPrompt.h"

#include <gtest/gtest.h>

using namespace corvanta;

TEST(FeedbackPrompt, TitlesKeysAndDefaultSizes) {
    struct Case {
        FeedbackPrompt prompt;
        std::string title;
        std::size_t defaultBytes;
    };
    // Must stand in the order of allFeedbackPrompts, since the loop compares by index. The byte
    // sizes catch an unintended edit of a default text.
    const std::vector<Case> cases = {
        {FeedbackPrompt::localReview, "Local review", 545},
        {FeedbackPrompt::localFix, "Local fix and commit", 97},
        {FeedbackPrompt::remoteFix, "GitHub fix and commit", 129},
        {FeedbackPrompt::commit, "Commit unfinished fixes", 178},
    };
    ASSERT_EQ(allFeedbackPrompts.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.title);
        EXPECT_EQ(allFeedbackPrompts[i], c.prompt);
        EXPECT_EQ(title(c.prompt), c.title);
        // The key is built from the title, so a changed title would no longer find the text stored
        // under the old one.
        EXPECT_EQ(key(c.prompt), "feedbackPrompt." + c.title);
        EXPECT_EQ(feedbackPromptFromTitle(c.title), c.prompt);
        EXPECT_EQ(defaultText(c.prompt).size(), c.defaultBytes);
        EXPECT_NE(defaultText(c.prompt).back(), '\n');
    }
    // The lookup is exact: neither case nor a trailing blank is forgiven.
    EXPECT_EQ(feedbackPromptFromTitle("local review"), std::nullopt);
    EXPECT_EQ(feedbackPromptFromTitle("Local review "), std::nullopt);
}

TEST(FeedbackPrompt, TextInForce) {
    struct Case {
        const char* name;
        std::optional<UserDefaults::Value> stored;
        std::optional<std::string> expected; // none: the default
    };
    // Blank text counts as not set, but any other text keeps its outer blanks and line break.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt},
        {"empty", UserDefaults::Value(""), std::nullopt},
        {"blanks and line breaks only", UserDefaults::Value("  \n\t\r\n "), std::nullopt},
        {"kept as stored", UserDefaults::Value("  Fix it all.\n"), "  Fix it all.\n"},
        {"a number reads as its text", UserDefaults::Value(12), "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryUserDefaults defaults;
        defaults.set(key(FeedbackPrompt::remoteFix), c.stored);
        // Stored in each row to show that one prompt's text does not reach another.
        defaults.set(key(FeedbackPrompt::localFix), UserDefaults::Value("other prompt's text"));
        EXPECT_EQ(text(FeedbackPrompt::remoteFix, defaults),
                  c.expected.value_or(std::string(defaultText(FeedbackPrompt::remoteFix))));
    }
}
