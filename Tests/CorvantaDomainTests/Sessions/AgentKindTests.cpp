/*
 * Agent kinds and review bots are recognised by exact, case-sensitive words, whether these come
 * from JSON or from a pull request author's login.
 */
#include "CorvantaDomain/Reviews/ReviewBot.h"
#include "CorvantaDomain/Sessions/AgentKind.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(AgentKind, RawValuesAreExact) {
    EXPECT_EQ(agentKindFromRawValue("claude"), AgentKind::claudeCode);
    EXPECT_EQ(agentKindFromRawValue("codex"), AgentKind::codexCLI);
    EXPECT_EQ(agentKindFromRawValue("Claude"), std::nullopt);
    EXPECT_EQ(agentKindFromJson(toJson(AgentKind::codexCLI)), AgentKind::codexCLI);
    // The enumerator's own name is not a stored word; the JSON form is "claude".
    EXPECT_THROW(agentKindFromJson(Json("claudeCode")), JsonError);
    EXPECT_THROW(agentKindFromJson(Json(1)), JsonError);
    EXPECT_EQ(connectedIconAssetName(AgentKind::codexCLI), "agent-codex-colour");
}

TEST(ReviewBot, MatchesLoginsExactly) {
    struct Case {
        // An absent author matches neither bot.
        std::optional<std::string> author;
        bool copilot, codeRabbit;
    } cases[] = {
        {"coderabbitai[bot]", false, true},
        {"coderabbitai", false, true},
        {"copilot-pull-request-reviewer[bot]", true, false},
        {std::nullopt, false, false},
        {"copilot", false, false},
        {"Coderabbitai", false, false},
    };
    // Both bots are tested on each row, so a login claimed by the wrong one fails too. "copilot"
    // is that bot's JSON word but not a login it matches.
    for (auto& c : cases) {
        EXPECT_EQ(matches(ReviewBot::copilot, c.author), c.copilot) << c.author.value_or("(none)");
        EXPECT_EQ(matches(ReviewBot::codeRabbit, c.author), c.codeRabbit) << c.author.value_or("(none)");
    }
}

TEST(ReviewBot, JsonFormIsTheRawWord) {
    EXPECT_EQ(toJson(ReviewBot::codeRabbit), "codeRabbit");
    EXPECT_EQ(reviewBotFromJson(Json("copilot")), ReviewBot::copilot);
    EXPECT_THROW(reviewBotFromJson(Json("Copilot")), JsonError);
}

} // namespace
