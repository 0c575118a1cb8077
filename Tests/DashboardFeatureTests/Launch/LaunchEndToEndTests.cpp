// Launches end to end: the real quolt server on a private tmux socket, the sudo
// and agent stand-ins, real git, and the dashboard model's pipeline over the
// session service.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "TestSupport/LiveLaunchFixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::processEventsUntil;

// Runs the dashboard model's launches to their end on a live rig and checks the rows, selection,
// narration and recorded failures along the way. createSession puts its placeholder row up at once
// and returns a task; rig.drive then finishes that task and gives back a failure or nothing. A
// success replaces the placeholder with the listed session, while a failure leaves it in place,
// recorded under its path, until it is dismissed or retried. The narration is looked up by the
// placeholder's path, so a test has to take that path before it drives the launch.
const std::string prompt = "Add a dark mode toggle to settings";

struct LaunchEndToEnd : testing::LiveLaunchFixture {
    DashboardModel& model() { return *launch->model; }

    // Whether `expected` appears in `steps` in this order, other steps between
    // them allowed.
    static bool inOrder(const std::vector<std::string>& steps, const std::vector<std::string>& expected) {
        // The search resumes behind the last match. With steps A, B, C the expectation {A, C}
        // holds, while {C, A} fails because nothing is left after C.
        auto at = steps.begin();
        for (const auto& text : expected) {
            at = std::find(at, steps.end(), text);
            if (at == steps.end())
                return false;
            // Stepping past the match means a text expected twice has to occur twice.
            ++at;
        }
        return true;
    }
};

TEST_F(LaunchEndToEnd, APromptLaunchShowsItsPlaceholderNarratesAndSelectsTheNewRow) {
    auto& rig = *launch;
    // The task is kept instead of driven straight away, so that the checks before rig.drive see
    // the launch while it is still under way.
    auto task = model().createSession(rig.app, prompt, AgentKind::claudeCode, {}, std::nullopt);
    // At once, before anything ran: dimmed and selected right below the group's
    // first row.
    auto pending = rig.placeholders(rig.app);
    ASSERT_EQ(pending.size(), 1u);
    auto placeholderPath = pending[0].worktree.path;
    EXPECT_EQ(rig.paths(rig.app), (std::vector<std::string>{rig.app.path, placeholderPath, rig.topic}));
    // The first four words of the prompt, in lower case and joined by underscores: "Add a dark
    // mode toggle to settings" gives "add_a_dark_mode".
    EXPECT_EQ(pending[0].worktree.branch, "add_a_dark_mode");
    // A pending placeholder is dimmed through the same set that holds the paths being deleted.
    EXPECT_TRUE(model().deletingPaths().contains(placeholderPath));
    EXPECT_EQ(model().selection()->worktree.path, placeholderPath);

    auto failure = rig.drive(std::move(task));
    ASSERT_FALSE(failure) << failure->message;

    auto steps = rig.steps(placeholderPath);
    // Fatal, because steps.back() further down is undefined on an empty list.
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(inOrder(steps, {"Starting",
                                "Naming the branch from the prompt, and asking the CLI "
                                "its version beside it",
                                QuoltClient::waitingForAgentText, "Waiting for quolt to see the agent settle",
                                "Reading every worktree and session again to list it"}))
        << ::testing::PrintToString(steps);
    ASSERT_TRUE(model().selection());
    ASSERT_TRUE(model().selection()->session) << ::testing::PrintToString(steps);
    auto sessionName = model().selection()->session->name;
    EXPECT_EQ(steps.back(), "Listed; opening the pane of `" + sessionName + "`");
    EXPECT_FALSE(model().selection()->isPlaceholder());
    EXPECT_TRUE(rig.placeholders(rig.app).empty());
    // The placeholder's path has to leave this set along with its row.
    EXPECT_TRUE(model().deletingPaths().empty());
    EXPECT_TRUE(model().launchProgresses().empty());
    EXPECT_TRUE(model().launchFailures().empty());
    EXPECT_TRUE(std::filesystem::is_directory(model().selection()->worktree.path));
}

TEST_F(LaunchEndToEnd, ARowTheUserSelectsMeanwhileStaysSelected) {
    auto& rig = *launch;
    auto task = model().createSession(rig.app, prompt, AgentKind::claudeCode, {}, std::nullopt);
    auto topic = *rig.row(rig.topic);
    // Has to come after createSession, which selects its own placeholder; a selection made earlier
    // would be overwritten and the test would show nothing.
    model().setSelection(topic);
    auto failure = rig.drive(std::move(task));
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_EQ(model().selection()->worktree.path, rig.topic);
    EXPECT_TRUE(rig.placeholders(rig.app).empty());
    // The new session is listed all the same.
    bool listed = false;
    // Session names join the prompt's words with hyphens, unlike the placeholder's branch with its
    // underscores. Only the first group is searched, so this relies on the launched repository
    // being listed first.
    for (const auto& item : rig.model->groups()[0].items)
        listed = listed || (item.session && item.session->name.find("add-a-dark-mode") != std::string::npos);
    EXPECT_TRUE(listed);
}

TEST_F(LaunchEndToEnd, ARefusedWorktreeKeepsItsPlaceholderToRetryOrDismiss) {
    auto& rig = *launch;
    // The last argument is the base branch. The repository has none called "gone", so the launch
    // is refused and no session follows.
    auto failure = rig.drive(
        model().createSession(rig.app, prompt, AgentKind::claudeCode, {"opus", std::nullopt}, "gone"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "`gone` no longer exists; choose another base branch.");
    auto pending = rig.placeholders(rig.app);
    ASSERT_EQ(pending.size(), 1u);
    auto placeholder = pending[0];
    EXPECT_EQ(model().launchFailure(placeholder), failure);
    // A failed row is no longer dimmed, though it stays listed and selected.
    EXPECT_FALSE(model().deletingPaths().contains(placeholder.worktree.path));
    EXPECT_EQ(model().selection()->worktree.path, placeholder.worktree.path);

    // Edit and retry: the form of the repository gets the launch back as it was
    // started.
    model().retryLaunch(placeholder.worktree);
    // The second value is the worktree path. It is empty here because the placeholder stood for a
    // worktree that was never made, so the draft goes back to the repository's form with every
    // choice intact.
    EXPECT_EQ(model().launchRetry(), (LaunchRetry{rig.app.path, std::nullopt,
                                                  LaunchDraft{prompt,
                                                              PromptSource::prompt,
                                                              AgentKind::claudeCode,
                                                              {"opus", std::nullopt},
                                                              std::nullopt,
                                                              std::nullopt,
                                                              "gone"}}));
    EXPECT_TRUE(model().showsNewSession());
    EXPECT_EQ(model().newSessionBase(), "gone");
    EXPECT_EQ(model().selection()->worktree.path, rig.app.path);
    EXPECT_TRUE(rig.placeholders(rig.app).empty());

    // A failure into an existing worktree: the worktree row stays, only the
    // failure goes on Dismiss.
    std::filesystem::remove_all(rig.rig.paths.sharedWorkspace + "/corvanta");
    // With a plain file under the folder's name the folder cannot be created, which makes the
    // launch into the worktree fail.
    testing::writeFile(rig.rig.paths.sharedWorkspace + "/corvanta", "a file where the prompts folder goes");
    // The returned failure is dropped on purpose: the next line checks the one recorded under the
    // worktree's path.
    rig.drive(model().launchAgent(rig.row(rig.topic)->worktree, "Carry on", AgentKind::claudeCode, {}));
    ASSERT_TRUE(model().launchFailures().contains(rig.topic));
    model().dismissLaunchFailure(rig.row(rig.topic)->worktree);
    EXPECT_TRUE(model().launchFailures().empty());
    EXPECT_TRUE(rig.row(rig.topic));
}

// Claude Code under a tool name no machine has: the launch also searches the
// usual folders, where a user's own `claude` lies, so only an unheard-of name
// is missing everywhere.
struct UnheardOfClaude : ClaudeCodeRunner {
    static constexpr std::string_view tool = "corvanta-test-unheard-of-claude";
    std::string launchCommand(std::string_view extraArguments,
                              const std::optional<std::string>& promptFile) const override {
        // Only the tool's name differs; the arguments and the prompt file are still put together
        // by the inherited command().
        return command(tool, extraArguments, promptFile);
    }
};

TEST_F(LaunchEndToEnd, AnAgentGoneAtOnceFailsOnItsPlaceholderAndInTheMessages) {
    // The first rig has to go before the second is built. A plain assignment would construct the
    // new one while the old one still lived, both on this fixture's workspace.
    launch.reset();
    launch = std::make_unique<testing::LaunchRig>([this](testing::DashboardRig& rig) {
        useWorkspace(rig);
        return liveService(rig, {std::make_shared<UnheardOfClaude>(), std::make_shared<CodexRunner>()});
    });
    auto& rig = *launch;
    // The fixture's own folder comes first on the panes' PATH: the case puts the
    // agent there or not.
    const std::string agentFile = root / ("bin/" + std::string(UnheardOfClaude::tool));
    struct Case {
        std::string what;
        std::optional<std::string> agent; // the body of the panes' agent tool; none: no such command
    };
    // The order matters: the second case writes the tool's file and nothing removes it, so the
    // case without a tool has to run first.
    for (const auto& c : {Case{"no agent tool", std::nullopt}, Case{"an agent that exits", "exit 3\n"}}) {
        SCOPED_TRACE(c.what);
        if (c.agent) {
            testing::writeFile(agentFile, "#!/bin/sh\n" + *c.agent);
            // A freshly written file is not executable, and without this the second case would
            // fail for that reason instead of for the script's exit.
            std::filesystem::permissions(agentFile, std::filesystem::perms::owner_all);
        }
        // Both cases share one message list. Clearing it ensures that the entry found below comes
        // from this launch.
        rig.rig.errors.clear();
        // The case's name goes into the prompt, giving "Fix no agent tool" and "Fix an agent that
        // exits", so the two launches do not ask for the same thing.
        auto failure = rig.drive(
            model().createSession(rig.app, "Fix " + c.what, AgentKind::claudeCode, {}, std::nullopt));
        ASSERT_TRUE(failure);
        EXPECT_NE(failure->message.find("The agent exited as soon as it started"), std::string::npos)
            << failure->message;
        EXPECT_NE(failure->message.find(UnheardOfClaude::tool), std::string::npos) << failure->message;
        auto placeholder = rig.placeholders(rig.app);
        ASSERT_EQ(placeholder.size(), 1u);
        EXPECT_EQ(model().launchFailure(placeholder[0]), failure);
        auto entries = rig.rig.errors.entries();
        EXPECT_TRUE(std::ranges::any_of(
            entries, [&](const auto& entry) { return entry.isError && entry.message == failure->message; }));
        // Takes the placeholder away again, since the next case expects to find exactly one.
        model().dismissLaunchFailure(placeholder[0].worktree);
    }
}

TEST_F(LaunchEndToEnd, DismissingAFailedPlaceholderSelectsTheMainCheckout) {
    auto& rig = *launch;
    auto failure = rig.drive(model().createSession(rig.app, "x", AgentKind::codexCLI, {}, "gone"));
    ASSERT_TRUE(failure);
    auto placeholder = rig.placeholders(rig.app).at(0);
    model().dismissLaunchFailure(placeholder.worktree);
    EXPECT_TRUE(rig.placeholders(rig.app).empty());
    EXPECT_EQ(model().selection()->worktree.path, rig.app.path);
    EXPECT_TRUE(model().launchFailures().empty());
    // Dismissing drops the draft for good, whereas a retry would have kept it here for the form.
    EXPECT_FALSE(model().launchRetry());
}

} // namespace
} // namespace corvanta
