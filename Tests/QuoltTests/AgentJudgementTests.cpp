/*
 * Checks the pure decisions behind agent tracking, using literal inputs instead of live processes
 * or sockets. A foreground process is matched to a tool, hook log text is reduced to its last
 * event, and both kinds of fact meet in one judgement of tool and status. The remaining tests
 * cover reading a process status line and deriving a socket name. The tests share no state, and
 * times are plain numbers, so results don't depend on the clock.
 */
#include "quolt/AgentJudgement.h"
#include "quolt/ProcessTable.h"
#include "quolt/TmuxServer.h"

#include <gtest/gtest.h>

namespace corvanta::quolt {
namespace {

TEST(AgentJudgementTests, TheAgentToolIsKnownByItsProcess) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::optional<std::string> tool;
    };
    // For node the script path decides, even behind an option such as --no-warnings. A mere
    // mention is not enough: vim editing claude.md yields no tool.
    std::vector<Case> cases{
        {"claude", {"claude", "--resume"}, "claude"},
        {"codex", {"/usr/local/bin/codex"}, "codex"},
        {"codex-x86_64-u", {"/opt/codex-x86_64-unknown-linux-musl"}, "codex"},
        {"node", {"node", "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js", "-c"}, "claude"},
        {"node", {"node", "--no-warnings", "/home/a/.npm/bin/codex.js"}, "codex"},
        {"node", {"node", "server.js"}, std::nullopt},
        {"vim", {"vim", "claude.md"}, std::nullopt},
        {"zsh", {"-zsh"}, std::nullopt},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(agentToolOf(entry.name, entry.arguments), entry.tool) << entry.name;
}

TEST(AgentJudgementTests, TheLastCompleteEventLineCounts) {
    EXPECT_EQ(lastHookEventName("{\"event\":\"SessionStart\"}\n{\"event\":\"Stop\",\"date\":\"x\"}\n"),
              "Stop");
    // A line still being written, and lines that are not events, are passed over.
    EXPECT_EQ(lastHookEventName("{\"event\":\"Stop\"}\nnot json\n{\"event\":\"Permi"), "Stop");
    // A tail that begins in the middle of a line leaves an unusable fragment, so there is no event
    // to report.
    EXPECT_EQ(lastHookEventName("ent\":\"Stop\"}\n"), std::nullopt);
    EXPECT_EQ(lastHookEventName(""), std::nullopt);
}

TEST(AgentJudgementTests, DeclarationsHookEventsAndOutputDecideInThatOrderOfFreshness) {
    // Baseline for the table: the program started at 1000 and last wrote at 1099, one second
    // before now, so output alone gives working.
    AgentFacts agent;
    agent.shellInForeground = false;
    agent.foregroundGroup = 500;
    agent.foregroundStartedAt = 1000;
    agent.detectedAgent = "claude";
    agent.now = 1100;
    agent.lastOutputAt = 1099;

    struct Case {
        const char* name;
        AgentFacts facts;
        AgentReport report;
    };
    // Changes a copy of the baseline, so no case affects another.
    auto with = [&](auto change) {
        AgentFacts facts = agent;
        change(facts);
        return facts;
    };
    std::vector<Case> cases{
        {"recent output", agent, {"claude", "working"}},
        {"quiet after output", with([](AgentFacts& f) { f.lastOutputAt = 1050; }), {"claude", "done"}},
        {"no output since it started", with([](AgentFacts& f) { f.lastOutputAt = 900; }), {"claude", "idle"}},
        {"hook event",
         with([](AgentFacts& f) {
             f.hook = HookEvent{"PermissionRequest", 1090};
         }),
         {"claude", "blocked"}},
        {"hook event from before the agent",
         with([](AgentFacts& f) {
             // 900 precedes the program's start at 1000, so the event is ignored and recent output
             // decides.
             f.hook = HookEvent{"Stop", 900};
         }),
         {"claude", "working"}},
        {"session end",
         with([](AgentFacts& f) {
             // A session end clears the whole report, despite recent output and a detected tool.
             f.hook = HookEvent{"SessionEnd", 1090};
         }),
         {}},
        {"newer declaration",
         with([](AgentFacts& f) {
             f.hook = HookEvent{"Stop", 1090};
             // The empty tool name leaves the detected claude in place. Group 500 matches the
             // foreground, and 1095 beats the hook's 1090.
             f.declared = DeclaredStatus{"", "working", 500, 1095};
         }),
         {"claude", "working"}},
        {"older declaration",
         with([](AgentFacts& f) {
             f.hook = HookEvent{"Stop", 1090};
             f.declared = DeclaredStatus{"", "working", 500, 1080};
         }),
         {"claude", "done"}},
        {"declaration of an earlier program",
         with([](AgentFacts& f) {
             // Group 499 is not the foreground group 500, so even a fresh declaration is dropped.
             f.declared = DeclaredStatus{"codex", "blocked", 499, 1095};
         }),
         {"claude", "working"}},
        {"shell in the foreground",
         with([](AgentFacts& f) {
             f.shellInForeground = true;
             f.hook = HookEvent{"Stop", 1090};
         }),
         {}},
        {"hooks without a known tool",
         with([](AgentFacts& f) {
             f.detectedAgent.reset();
             f.hook = HookEvent{"UserPromptSubmit", 1090};
         }),
         {"claude", "working"}},
        {"no agent at all", with([](AgentFacts& f) { f.detectedAgent.reset(); }), {}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(judgeAgent(entry.facts), entry.report) << entry.name;

    // Output-judged work turns to done by time alone; the waiter needs that moment.
    EXPECT_EQ(judgementExpiresAt(agent), 1099 + quietSeconds);
    // Index 3 is the "hook event" case, whose status has no expiry. Inserting a case before it
    // would shift the index.
    EXPECT_EQ(judgementExpiresAt(cases[3].facts), std::nullopt);
}

TEST(AgentJudgementTests, ProcessStatusLinesWithOddNamesAreRead) {
    // The name itself contains parentheses and spaces, so it ends at the last closing parenthesis,
    // not the first.
    auto facts =
        parseProcessStat("4242 (my (odd) name) S 1 4242 4242 34816 4300 4194560 0 0 0 0 0 0 0 0 20 0 1 0 "
                         "500 0 0",
                         1000, 100);
    // Stops here on failure, since the lines below dereference the optional.
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->pid, 4242);
    EXPECT_EQ(facts->name, "my (odd) name");
    EXPECT_EQ(facts->parent, 1);
    EXPECT_EQ(facts->group, 4242);
    EXPECT_EQ(facts->terminalGroup, 4300);
    // Start time is 500 ticks at 100 per second, added to the base of 1000: 1005.
    EXPECT_DOUBLE_EQ(facts->startedAt, 1005);
    EXPECT_FALSE(parseProcessStat("4242 (short) S 1", 0, 100));
}

TEST(AgentJudgementTests, EveryServerSessionGetsItsOwnSafeSocketName) {
    EXPECT_EQ(socketNameFor(std::string("corvanta-dev"), "/c"), "quolt-corvanta-dev");
    std::string odd = socketNameFor(std::string("../x y"), "/c");
    EXPECT_EQ(odd.find('/'), std::string::npos);
    // Replacing unsuitable characters alone could make these two names collide; they must stay
    // distinct.
    EXPECT_NE(odd, socketNameFor(std::string("../x_y"), "/c"));
    EXPECT_NE(socketNameFor(std::nullopt, "/a/quolt"), socketNameFor(std::nullopt, "/b/quolt"));
    // An empty session name counts as none, so the path decides the name.
    EXPECT_EQ(socketNameFor(std::string(""), "/a/quolt"), socketNameFor(std::nullopt, "/a/quolt"));
}

} // namespace
} // namespace corvanta::quolt
