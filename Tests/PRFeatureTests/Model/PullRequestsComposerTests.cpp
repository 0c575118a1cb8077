/*
 * Checks the composer's text functions on tables of plain strings, without a rig or a repository.
 * They cover the way a template is put behind a body and found again, the agent sentence written
 * into a template, and the reading of launch arguments. Joining and splitting are tested alone and
 * then as a pair, because a description that was joined must come apart again when split with the
 * same template.
 */
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "PRFeatureTests/Model/PullRequestsTabRig.h"

namespace corvanta::testing {
namespace {

using Split = PullRequestsModel::TemplateSplit;

// The separator is two newlines, added whatever the body ends with. An empty body therefore gives
// a text that starts with two newlines, and a body ending in one newline gives three in a row. A
// template of nothing but whitespace, U+2028 included, adds no separator either.
TEST(PullRequestsComposer, JoinedAddsTheTrimmedTemplateAfterABlankLine) {
    struct Case {
        const char* name;
        std::string body, template_, expected;
    };
    const std::vector<Case> cases{
        {"no template", "Body\n", "", "Body\n"},
        {"blank template adds nothing", "Body", " \n\t\r\n\u2028", "Body"},
        {"template trimmed, body as typed", "  Body  \n", "\n\n## Checks\n- [ ] tests\n\n",
         "  Body  \n\n\n## Checks\n- [ ] tests"},
        {"empty body", "", "## Checks", "\n\n## Checks"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(PullRequestsModel::joined(test.body, test.template_), test.expected);
    }
}

TEST(PullRequestsComposer, SplitTemplateFindsTheTemplatesCopyOfItsFirstLine) {
    struct Case {
        const char* name;
        std::string body, template_;
        // Empty when the template's copy cannot be found, which differs from a split with an empty
        // body.
        std::optional<Split> expected;
    };
    // The expected split point follows from a count from the end. The template's first line that
    // is not blank is sought as a whole line, and if the template holds it twice, the second match
    // from the end of the body is the start. With "## A" twice in the template and once in the
    // body there is no split. Later lines may differ, as a ticked box does. The body part loses
    // the line breaks before the heading, the template part keeps its ending.
    const std::vector<Case> cases{
        {"plain", "Mine\n\n## Checks\n- [x] a", "## Checks\n- [ ] a", Split{"Mine", "## Checks\n- [x] a"}},
        {"user's copy of the heading stays in the body", "## Checks\nmy notes\n\n## Checks\n- [ ] a",
         "## Checks\n- [ ] a", Split{"## Checks\nmy notes", "## Checks\n- [ ] a"}},
        {"template repeats its first line", "Mine\n## A\nx\n## A\ny", "## A\nx\n## A\ny",
         Split{"Mine", "## A\nx\n## A\ny"}},
        {"repeated first line with one copy too few", "Mine\n## A\ny", "## A\nx\n## A\ny", std::nullopt},
        {"first line not a whole line", "Mine ## Checks\n- a", "## Checks\n- a", std::nullopt},
        {"heading edited away", "Mine\n\n## Checked\n- a", "## Checks\n- a", std::nullopt},
        {"blank template never splits", "Mine\n\n\n", " \n\n\t\n", std::nullopt},
        {"leading blank template lines skipped", "Mine\n\n## Checks", "\n \n## Checks\n",
         Split{"Mine", "## Checks"}},
        {"CRLF body", "Mine\r\n\r\n## Checks\r\n- a\r\n", "## Checks\r\n- a",
         Split{"Mine", "## Checks\r\n- a\r\n"}},
        {"CR, form feed and line separator break lines", "Mine\r## A\f- b\u2028", "## A\f- b",
         Split{"Mine", "## A\f- b\u2028"}},
        {"template at the very start", "## Checks\n- a", "## Checks", Split{"", "## Checks\n- a"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(PullRequestsModel::splitTemplate(test.body, test.template_), test.expected);
    }
}

TEST(PullRequestsComposer, SplittingWhatWasJoinedGivesBackBodyAndTemplateTrimmed) {
    struct Case {
        const char* name;
        std::string body, template_;
    };
    // One line of 300,000 characters is followed by a heading one letter short of the template's,
    // so the search has to get past a very long line and a near match.
    std::string longBody(300'000, 'a');
    longBody += "\n## Check\n";
    longBody.append(1000, 'b');
    // In "repeated headings" the template's first line occurs three times, so only the third match
    // from the end gives the whole template back.
    const std::vector<Case> cases{
        {"simple", "Fixes the widget.", "## Checks\n- [ ] tests\n"},
        {"body quotes the heading", "See\n## Checks\nabove.", "## Checks\n- [ ] tests"},
        {"repeated headings", "Body", "<!-- x -->\n## A\n<!-- x -->\n## B\n<!-- x -->"},
        {"CRLF template", "Body\r\n", "\r\n## Checks\r\n- [ ] tests\r\n"},
        {"long body", longBody, "## Checks"},
        {"empty body", "", "## Checks\nText"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto split = PullRequestsModel::splitTemplate(PullRequestsModel::joined(test.body, test.template_),
                                                      test.template_);
        // Stops the test before an empty split is dereferenced below.
        ASSERT_TRUE(split);
        // Compared with the trimmed body because splitting drops the whitespace around it:
        // "Body\r\n" comes back as "Body".
        EXPECT_EQ(split->body, std::string(characters::trimmingSpacesAndNewlines(test.body)));
        EXPECT_EQ(split->template_, std::string(characters::trimmingSpacesAndNewlines(test.template_)));
        // Joining again sends the same description once the body is trimmed.
        EXPECT_EQ(PullRequestsModel::joined(split->body, split->template_),
                  PullRequestsModel::joined(split->body, test.template_));
    }
}

TEST(PullRequestsComposer, DisclosingAnswersTheAIQuestionOnceAndIsIdempotent) {
    const std::string sentence = "Claude with Opus at High effort, with local review and testing.";
    struct Case {
        const char* name;
        std::string template_;
        std::optional<std::string> expected;
    };
    // A question is a line with "AI/LLM" in capitals. All boxes on that line are ticked, here two,
    // but the box on the line below stays empty. An earlier sentence is replaced even if it names
    // another agent, and added lines take the line ends of the text, so CRLF stays CRLF.
    const std::vector<Case> cases{
        {"no question", "## Checks\n- [ ] tests", std::nullopt},
        {"lower-case question is not one", "Used ai/llm?", std::nullopt},
        {"question line ticked, sentence after it", "## AI\n- [ ] AI/LLM used * [ ] yes\n- [ ] other",
         "## AI\n- [x] AI/LLM used * [x] yes\n\n" + sentence + "\n- [ ] other"},
        {"question in a comment answered after the comment closes",
         "<!-- AI/LLM used?\nsay which\n-->\n## Next",
         "<!-- AI/LLM used?\nsay which\n-->\n\n" + sentence + "\n## Next"},
        {"earlier sentence brought up to date", "- [x] AI/LLM\n\nCodex, with local review and testing.\nrest",
         "- [x] AI/LLM\n\n" + sentence + "\nrest"},
        {"only the first question handled", "AI/LLM one\nAI/LLM - [ ] two",
         "AI/LLM one\n\n" + sentence + "\nAI/LLM - [ ] two"},
        {"CRLF lines keep their ends", "- [ ] AI/LLM\r\nrest\r\n",
         "- [x] AI/LLM\r\n\r\n" + sentence + "\r\nrest\r\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto once = PullRequestsModel::disclosing(test.template_, sentence);
        EXPECT_EQ(once, test.expected);
        // Without a question there is no text for a second run. With one, the second run meets its
        // own sentence and must leave the text as it is.
        if (once) {
            EXPECT_EQ(PullRequestsModel::disclosing(*once, sentence), once);
        }
    }
}

TEST(PullRequestsComposer, ModelAndEffortAreReadFromTheLaunchArguments) {
    struct Case {
        const char* arguments;
        std::optional<std::string> model, effort;
    };
    // Words are parted by spaces only, so "--effort\tmax" is one unknown word and gives nothing.
    // The first "--model" wins, and the word after a flag is taken as it stands, which is why
    // "--effort -c" gives "-c". "--effort" goes before model_reasoning_effort even when it comes
    // later, and an empty value after "=" is an empty string, not a missing one.
    const std::vector<Case> cases{
        {"", std::nullopt, std::nullopt},
        {"--model opus --effort high", "opus", "high"},
        {"  --model   opus  ", "opus", std::nullopt},
        {"--model", std::nullopt, std::nullopt},
        {"--effort", std::nullopt, std::nullopt},
        {"--model a --model b", "a", std::nullopt},
        {"--modelx a --model=b", std::nullopt, std::nullopt},
        {"-c model_reasoning_effort=low", std::nullopt, "low"},
        {"-c model_reasoning_effort=low --effort high", std::nullopt, "high"},
        {"--effort -c model_reasoning_effort=xhigh", std::nullopt, "-c"},
        {"-c model_reasoning_effort= --model m", "m", ""},
        {"--effort\tmax", std::nullopt, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.arguments);
        EXPECT_EQ(PullRequestsModel::model(test.arguments), test.model);
        EXPECT_EQ(PullRequestsModel::effort(test.arguments), test.effort);
    }
}

} // namespace
} // namespace corvanta::testing
