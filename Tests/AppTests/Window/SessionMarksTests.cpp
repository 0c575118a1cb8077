/*
 * Checks the two functions that turn an agent session into what a row displays: agentMark for the
 * agent and stateGlyph for its state. Each test is a table of sessions built by session() and the
 * mark expected for them, compared as a whole, so a wrong image, tint, pulse, label or help text
 * fails the case. No window or application is needed.
 */
#include "Window/SessionMarks.h"

#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// The name stays the same for all sessions, even those of Codex or of no known agent, so the
// expected marks can only come from the other fields. An empty agent stands for one that is not
// recognised.
AgentSession session(std::optional<AgentKind> agent, SessionStatus status,
                     std::optional<AgentActivity> activity = std::nullopt,
                     std::optional<std::string> version = std::nullopt) {
    AgentSession made;
    made.name = "corvanta--app--topic--claude";
    made.agent = agent;
    made.status = status;
    made.activity = activity;
    made.version = std::move(version);
    return made;
}

TEST(SessionMarks, TheAgentMarkSaysWhichAgentAndWhetherItStillRuns) {
    using enum SessionStatus;
    struct Case {
        const char* what;
        AgentSession session;
        SessionMark expected;
    };
    // Claude keeps one image and changes its tint when it ends, while Codex switches between two
    // images. The version goes into the help text but not the label: "2.1.0" gives "Claude 2.1.0:
    // connected and running", and without one the name stands alone. For an unknown agent, running
    // and ended differ in the help text only.
    const Case cases[] = {
        {"running Claude in its own colours",
         session(AgentKind::claudeCode, running, std::nullopt, "2.1.0"),
         {"agent-claude", MarkTint::ownColours, false, "Claude, connected",
          "Claude 2.1.0: connected and running"}},
        {"finished Claude as a template",
         session(AgentKind::claudeCode, finished, AgentActivity::working),
         {"agent-claude", MarkTint::secondary, false, "Claude, ended",
          "Claude: ended; the conversation stays resumable"}},
        {"running Codex without a version takes the colour image",
         session(AgentKind::codexCLI, running),
         {"agent-codex-colour", MarkTint::ownColours, false, "Codex, connected",
          "Codex: connected and running"}},
        {"finished Codex takes the template image",
         session(AgentKind::codexCLI, finished, std::nullopt, "0.9"),
         {"agent-codex", MarkTint::secondary, false, "Codex, ended",
          "Codex 0.9: ended; the conversation stays resumable"}},
        {"an unknown agent",
         session(std::nullopt, running),
         {"questionmark.circle", MarkTint::secondary, false, "Unknown agent",
          "An agent this app does not recognise: connected and running"}},
        {"an unknown agent that ended",
         session(std::nullopt, finished),
         {"questionmark.circle", MarkTint::secondary, false, "Unknown agent",
          "An agent this app does not recognise: ended; the conversation stays resumable"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(agentMark(c.session), c.expected) << c.what;
}

// The status is decided before the activity: a finished session shows "Exited" even if its last
// activity was working. A running one goes by its activity, and without any it is "Undetected".
TEST(SessionMarks, TheStateGlyphTakesTheFirstLineThatApplies) {
    using enum SessionStatus;
    using enum AgentActivity;
    struct Case {
        const char* what;
        AgentSession session;
        const char* symbol;
        MarkTint tint;
        bool pulses;
        const char* label;
        const char* help;
    };
    // Working is the one state that pulses. It shares its green tint with done, so symbol and
    // pulse tell the two apart. The blocked case has no agent, which shows that the glyph does not
    // depend on knowing it.
    const Case cases[] = {
        {"finished, whatever it last did", session(AgentKind::claudeCode, finished, working), "stop.circle",
         MarkTint::secondary, false, "Exited", "The process exited; the conversation stays resumable"},
        {"finished with nothing known", session(AgentKind::claudeCode, finished), "stop.circle",
         MarkTint::secondary, false, "Exited", "The process exited; the conversation stays resumable"},
        {"working", session(AgentKind::claudeCode, running, working), "play.circle.fill", MarkTint::green,
         true, "Working", "The agent is working on its turn"},
        {"idle", session(AgentKind::claudeCode, running, idle), "pause.circle", MarkTint::secondary, false,
         "Idle", "At rest: nothing asked, or the turn was interrupted"},
        {"done", session(AgentKind::codexCLI, running, done), "checkmark.circle.fill", MarkTint::green, false,
         "Done", "The turn is done; the answer is waiting"},
        {"blocked", session(std::nullopt, running, blocked), "questionmark.circle.fill", MarkTint::orange,
         false, "Needs input", "The agent asked a question or wants an approval"},
        {"running, activity unknown", session(AgentKind::claudeCode, running), "circle.dotted",
         MarkTint::secondary, false, "Undetected", "Running, but quolt cannot tell what the agent is doing"},
    };
    // The fields are put together into a SessionMark here, so one comparison covers all five.
    for (const auto& c : cases)
        EXPECT_EQ(stateGlyph(c.session), (SessionMark{c.symbol, c.tint, c.pulses, c.label, c.help}))
            << c.what;
}

} // namespace
} // namespace corvanta::testing
