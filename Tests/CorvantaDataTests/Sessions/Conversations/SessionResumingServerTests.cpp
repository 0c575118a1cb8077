// Resuming against the real terminal server, with the agent stand-in of the fixtures in its panes.

#include "CorvantaData/Sessions/Conversations/SessionResuming.h"
#include "CorvantaDataTests/Sessions/TranscriptRig.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"

#include <filesystem>
#include <gmock/gmock.h>

namespace corvanta::testing {
namespace {

using ::testing::ElementsAre;
using SessionResumingServerTests = QuoltServerFixture;
using namespace std::chrono_literals;

// Takes the whole path from the stored record to a live pane. The recorded conversation ends at
// once, so the loop must go on to `t1`, find it still running and stop there; `t2` and the plain
// `claude` are listed as candidates but never started.
TEST_F(SessionResumingServerTests, AnAgentThatExitsAtOnceFallsBackToTheNextConversation) {
    TranscriptRig rig;
    auto worktree =
        Worktree{"alpha", rig.fixture.sandbox / "alpha", "feature-x", rig.worktrees + "/alpha/feature-x"};
    std::filesystem::create_directories(worktree.path);
    const std::string name = "corvanta--alpha--feature-x--claude";
    // The larger number marks the newer transcript: `t1` at 300 is offered before `t2` at 200.
    rig.claude(worktree.path, "t1", 300);
    rig.claude(worktree.path, "t2", 200);
    // Both entries are needed: the worktree's path leads to the session name, and the session name
    // leads to the conversation to resume.
    rig.fixture.store.updatePersisting([&](AppMetadata& record) {
        record.sessionsByWorktree[worktree.path] = name;
        record.resumeIDs[name] = "gone";
    });
    // The conversation "gone" no longer exists: the stand-in ends at once. Any other one keeps its
    // pane, waiting for input.
    std::string invocations = root / "invocations";
    std::string standIn = std::string(CORVANTA_FIXTURES_DIR) + "/Agents/bin/claude";
    writeScript("claude", "echo \"$*\" >>'" + invocations + "'\n[ \"$2\" = gone ] && exec '" + standIn +
                              "' \"$@\"\nCORVANTA_FAKE_HOOK_EVENTS=pause exec '" + standIn + "' \"$@\"\n");

    auto terminal = client();
    std::vector<std::string> readied;
    auto past = rig.past();
    auto runners = past.runners;
    SessionResuming resuming{
        ConversationBackups{past},
        TerminalSchemes{rig.fixture.store},
        [runners](AgentKind kind) {
            return kind == AgentKind::claudeCode ? runners.front() : runners.back();
        },
        narration.reporter(),
        // Closing never fails, also before the server runs.
        [&](const std::string& session) {
            try {
                terminal.killSession(session);
            } catch (const std::exception&) {
            }
        },
        [&](const std::string& session, const std::string& directory, const std::string& command) {
            terminal.newSession(session, directory, command);
        },
        // Running: the session's pane is still there, held by its agent, a moment after the start.
        [&](const std::string& session) {
            // The wait looks for the opposite, a missing or finished pane, and the result is
            // negated. An agent that exits is therefore noticed early, while one that lives costs
            // the full 1.5 seconds.
            return !eventually(
                [&] {
                    auto panes = terminal.panes();
                    auto pane = std::ranges::find(panes, session, &QuoltPane::sessionName);
                    return pane == panes.end() || pane->isFinished;
                },
                1500ms);
        },
        [&](const std::string& session) { readied.push_back(session); },
        [](AgentKind) { return std::optional<std::string>("2.1.0"); },
        [](AgentKind) {},
        [&](const std::string& path) {
            rig.fixture.store.update(
                [&](AppMetadata& record) { std::erase(record.intentionallyClosed, path); });
        },
        {},
        {}};

    EXPECT_THAT(
        resuming.resumeCommands(name, AgentKind::claudeCode, worktree.path),
        ElementsAre("claude --resume 'gone'", "claude --resume 't1'", "claude --resume 't2'", "claude"));
    resuming.resumeWorktree(worktree);

    // Two lines prove that the loop stopped at the first agent that stayed: a start of `t2` would
    // have added a third.
    EXPECT_EQ(readFile(invocations), "--resume gone\n--resume t1\n");
    std::vector<std::string> tried;
    for (const auto& line : narration.taken())
        if (line.starts_with("Trying "))
            tried.push_back(line);
    EXPECT_THAT(tried, ElementsAre("Trying `claude --resume 'gone'`", "Trying `claude --resume 't1'`"));
    EXPECT_THAT(readied, ElementsAre(name));
    auto panes = terminal.panes();
    // The failed attempt used the same session name, so a single pane shows that it was closed
    // before the next start.
    ASSERT_EQ(panes.size(), 1u);
    EXPECT_EQ(panes[0].sessionName, name);
    EXPECT_FALSE(panes[0].isFinished);
    EXPECT_EQ(panes[0].currentPath, worktree.path);
    terminal.killSession(name);
}

} // namespace
} // namespace corvanta::testing
