/*
 * Checks the sentence in which the composer says what agent, model and effort were used, and the
 * ticking of template boxes that adds this sentence. Each case of both tests gets a fresh rig,
 * puts what is known about the agent into the store or into the row's item before the tab is made,
 * and then swaps in fixed launch choices through modifyOperations. The expected sentences are
 * built from those choices, so changing them changes the texts in both tables.
 */
#include "CorvantaDomain/Sessions/SessionName.h"
#include "PRFeatureTests/Model/PullRequestsTabRig.h"

namespace corvanta::testing {
namespace {

using Rig = PullRequestsTabRig;

// Claude gets a default effort and a display name for one of two models, other agents get neither.
// So the cases can tell a listed name from a derived one: opus reads "Opus 4.5", while sonnet
// reads "Sonnet" and gpt-5.1-codex-max reads "GPT 5.1 Codex Max".
LaunchChoices choicesOf(AgentKind agent) {
    if (agent == AgentKind::claudeCode)
        return {{"opus", "sonnet"}, "high", {{"opus", "Opus 4.5"}}};
    return {{"gpt-5.1-codex-max"}, std::nullopt, {}};
}

TEST(PullRequestsComposerDisclosure, TheSentenceNamesTheRecordedAgentModelAndEffort) {
    // The two names differ only in the agent, so a recorded name alone can settle which agent the
    // sentence gives, even against the agent of the row.
    const auto claudeName = SessionName::make("widgets", "feature", AgentKind::claudeCode);
    const auto codexName = SessionName::make("widgets", "feature", AgentKind::codexCLI);
    struct Case {
        const char* name;
        std::map<std::string, std::string> sessions; // worktree path -> session name, "" for the tab's own
        std::map<std::string, std::string> arguments;
        std::optional<AgentKind> rowAgent; // of the row's agent session, named "other-session"
        bool pastCodex;                    // a past Codex conversation on the row
        // Empty when no agent can be told: there is then no sentence at all, not one with gaps.
        std::optional<std::string> expected;
    };
    // Arguments come before defaults, and each part falls back by itself. With "--effort low
    // --model" the effort is Low, but the model flag has no word after it, so the model becomes
    // the first choice, opus.
    const std::vector<Case> cases{
        {"nothing known", {}, {}, std::nullopt, false, std::nullopt},
        {"recorded session with its arguments",
         {{"/elsewhere", claudeName}},
         {{claudeName, "--model sonnet --effort xhigh"}},
         std::nullopt,
         false,
         "Claude with Sonnet at Extra High effort, with local review and testing."},
        {"the choices' defaults without arguments",
         {{"/elsewhere", claudeName}},
         {},
         std::nullopt,
         false,
         "Claude with Opus 4.5 at High effort, with local review and testing."},
        {"--model without a word names the first model",
         {{"/elsewhere", claudeName}},
         {{claudeName, "--effort low --model"}},
         std::nullopt,
         false,
         "Claude with Opus 4.5 at Low effort, with local review and testing."},
        {"a codex session name wins over the row's agent",
         {{"/elsewhere", codexName}},
         {{codexName, "-c model_reasoning_effort=medium"}},
         AgentKind::claudeCode,
         false,
         "Codex with GPT 5.1 Codex Max at Medium effort, with local review and testing."},
        {"no default effort leaves the effort out",
         {},
         {},
         AgentKind::codexCLI,
         false,
         "Codex with GPT 5.1 Codex Max, with local review and testing."},
        {"a past conversation names the agent",
         {},
         {},
         std::nullopt,
         true,
         "Codex with GPT 5.1 Codex Max, with local review and testing."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        // Filled before the tab is made, so the model finds the records whether it reads them at
        // its start or later.
        rig.store.update([&](AppMetadata& record) {
            for (const auto& [path, name] : test.sessions)
                record.sessionsByWorktree[path] = name;
            for (const auto& [name, words] : test.arguments)
                record.arguments[name] = words;
        });
        auto item = rig.featureItem();
        if (test.rowAgent)
            item.session = AgentSession{"other-session", test.rowAgent};
        if (test.pastCodex) {
            // Only the agent is set, which shows that the model name then comes from the choices
            // and not from the conversation.
            TranscriptSession past;
            past.agent = AgentKind::codexCLI;
            item.pastSessions.push_back(past);
        }
        auto model = rig.tab("feature", "main", {item});
        model->modifyOperations(
            [](PullRequestsOperations& operations) { operations.launchChoices = choicesOf; });
        EXPECT_EQ(model->disclosure(), test.expected);
    }
}

TEST(PullRequestsComposerDisclosure, TickingTheBoxesAnswersTheAIQuestionAndRunsTwiceTheSame) {
    struct Case {
        const char* name;
        bool knownAgent;
        std::string template_, expected;
    };
    // The question stands inside a comment of several lines, so the sentence belongs after the
    // closing mark, while the box within the comment is ticked too. The boxes start with both "-"
    // and "*" to cover either list style.
    const std::string question = "<!-- Did an AI/LLM help?\n- [ ] yes\n-->\n## Checks\n* [ ] tests";
    const std::vector<Case> cases{
        {"agent known", true, question,
         "<!-- Did an AI/LLM help?\n- [x] yes\n-->\n\nCodex with GPT 5.1 Codex Max, with local review and "
         "testing.\n## Checks\n* [x] tests"},
        {"no agent: boxes only", false, question,
         "<!-- Did an AI/LLM help?\n- [x] yes\n-->\n## Checks\n* [x] tests"},
        {"no question: boxes only", true, "- [ ] a\n- [x] b", "- [x] a\n- [x] b"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        auto item = rig.featureItem();
        if (test.knownAgent)
            item.session = AgentSession{"other-session", AgentKind::codexCLI};
        auto model = rig.tab("feature", "main", {item});
        model->modifyOperations(
            [](PullRequestsOperations& operations) { operations.launchChoices = choicesOf; });
        model->setPrTemplate(test.template_);
        model->tickTemplateBoxes();
        EXPECT_EQ(model->prTemplate(), test.expected);
        // The text now has no empty box and, where an agent is known, already holds the sentence.
        // A second run that added the sentence again would fail here.
        model->tickTemplateBoxes();
        EXPECT_EQ(model->prTemplate(), test.expected);
    }
}

} // namespace
} // namespace corvanta::testing
