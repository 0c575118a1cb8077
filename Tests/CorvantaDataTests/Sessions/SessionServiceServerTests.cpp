// The session service end to end: the real quolt server on a private tmux socket, real git, the
// sudo stand-in and the agent stand-ins.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"
#include "CorvantaDomain/Sessions/SessionName.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::readFile;

const std::string agents = CORVANTA_FIXTURES_DIR "/Agents/bin";

// Gives each test a clone of a bare remote inside a shared workspace and a service wired to the
// fixture's server. The tests then go through the service and check its results from outside: git,
// the files written, the panes and the stored record.
struct ServiceServerTest : testing::QuoltServerFixture {
    testing::GitSandbox sandbox;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // Optional because the service can be built only in SetUp, once the environment, the folders
    // and the clone are there.
    std::optional<SessionService> service;
    Repository clone;
    std::string shared;

    void SetUp() override {
        QuoltServerFixture::SetUp();
        change("PATH", agents + ":" + std::getenv("PATH"));
        // The Claude Code stand-in keeps its pane until it reads a line.
        change("CORVANTA_FAKE_HOOK_EVENTS", "pause");
        change("CORVANTA_FAKE_AGENT_RECORD", root / "record");
        shared = root / "shared";
        std::filesystem::create_directories(root / "state");

        // The seed repository exists only to give the bare remote a main branch. The clone made
        // from it then has a commit to branch from and an origin that can be fetched.
        auto remote = sandbox.makeBareRemote("remote.git");
        auto seed = sandbox.makeRepository("seed");
        sandbox.git(seed.path, {"remote", "add", "origin", remote});
        sandbox.git(seed.path, {"push", "-q", "origin", "main"});
        std::filesystem::create_directories(shared + "/repositories");
        sandbox.git(root.string(), {"clone", "-q", remote, shared + "/repositories/app"});
        clone = Repository{"app", shared + "/repositories/app"};
        sandbox.configure(clone.path);
        // Its origin as the user recorded it: a launch fetches only through the host's record.
        sandbox.record(clone.path);

        auto paths = WorkspacePaths::make("tester", shared, root / "sandbox-home", root / "state/state.json",
                                          root / "app-folder");
        QuoltClient quolt(runner, SandvaultLauncher{"tester"}, false, std::nullopt, narration.reporter());
        service.emplace(paths, GitClient(runner, [] { return true; }), quolt,
                        GitHubClient(runner, [] { return true; }), TranscriptReader{},
                        EventSpool{paths.eventsDirectory()}, MetadataStore(paths.metadataFile),
                        std::vector<std::shared_ptr<const AgentRunner>>{std::make_shared<ClaudeCodeRunner>(),
                                                                        std::make_shared<CodexRunner>()},
                        runner, std::nullopt, FoundationModelClient{}, narration.reporter(), defaults);
        service->hostToolFolders = {agents};
    }

    // A pane list that could not be fetched counts as empty, so an empty result alone does not
    // tell a closed session from a failed reading. Tests that index the result assert its size
    // first.
    std::vector<QuoltPane> panesOf(const std::string& name) {
        std::vector<QuoltPane> found;
        for (const auto& pane : service->fetchPanes().value_or(std::vector<QuoltPane>{}))
            if (pane.sessionName == name)
                found.push_back(pane);
        return found;
    }
    std::vector<std::string> recordedArguments() {
        std::vector<std::string> words;
        std::string recorded = readFile(root / "record");
        // Each argument ends in a NUL, so an argument may hold spaces or line breaks and an empty
        // one still counts as a word. Text after the last NUL is left out, which keeps a
        // half-written argument from being returned.
        for (std::size_t start = 0, end; (end = recorded.find('\0', start)) != std::string::npos;
             start = end + 1)
            words.push_back(recorded.substr(start, end - start));
        return words;
    }
};

TEST_F(ServiceServerTest, ANewSessionGetsItsWorktreePromptAgentAndRecords) {
    // The prompt's own branch name and its first numbered successor are both taken, so the launch
    // has to go on to -3. The branch and its folder use underscores, while the session name turns
    // them into hyphens.
    sandbox.git(clone.path, {"branch", "fix_the_login_page_crash"});
    sandbox.git(clone.path, {"branch", "fix_the_login_page_crash-2"});
    const std::string prompt = "Fix the login-page crash";
    const std::string name = "corvanta--app--fix-the-login-page-crash-3--claude";
    const std::string path = shared + "/worktrees/app/fix_the_login_page_crash-3";

    EXPECT_EQ(service->createSession(clone, prompt, AgentKind::claudeCode, {}, std::nullopt), name);

    EXPECT_EQ(sandbox.git(path, {"branch", "--show-current"}), "fix_the_login_page_crash-3\n");
    auto promptFile = shared + "/corvanta/prompts/" + name + ".md";
    EXPECT_EQ(readFile(promptFile), prompt);
    struct stat info {};
    ASSERT_EQ(stat(promptFile.c_str(), &info), 0);
    // The mask keeps the set-id and sticky bits as well as the permissions, so the mode must be
    // exactly 0640.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    auto panes = panesOf(name);
    ASSERT_EQ(panes.size(), 1u);
    EXPECT_EQ(panes[0].currentPath, path);
    EXPECT_TRUE(panes[0].activity);
    // With no options chosen, the words are just "--" and the prompt. The "--" ends option
    // parsing, so a prompt that begins with a dash is still taken as text.
    EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"--", prompt}));

    // The same command the service should have run: no option arguments, and the prompt given by
    // its file.
    auto command = ClaudeCodeRunner().launchCommand("", promptFile);
    // The order matters as much as the words: the worktree and the prompt file come before the old
    // session is closed, and the session is recorded only after the agent has been waited for.
    EXPECT_EQ(narration.taken(),
              (std::vector<std::string>{
                  "Naming the branch from the prompt, and asking the CLI its version beside it",
                  "Creating the worktree for `fix_the_login_page_crash-3`",
                  "Fetching repository remotes",
                  "Running `git worktree add " + path + "`",
                  "Worktree ready at `" + path + "`",
                  "Writing the prompt file",
                  "Closing any previous session",
                  QuoltClient::checkingServerText,
                  QuoltClient::creatingWorkspaceText(name),
                  QuoltClient::workspaceCreatedText(panes[0].paneID),
                  QuoltClient::runningText(command),
                  QuoltClient::waitingForAgentText,
                  "Recording the session `" + name + "`",
                  "Waiting for the agent's interface to come up",
                  "The agent's interface is up",
              }));

    // Prompt, arguments and agent version are stored under the session name, but the session, the
    // seen time and the terminal scheme under the worktree path. The fetch time belongs to the
    // clone, since its worktrees share one set of remotes.
    auto record = service->store.load();
    EXPECT_EQ(record.prompts.at(name), prompt);
    EXPECT_EQ(record.arguments.at(name), "");
    EXPECT_EQ(record.agentVersions.at(name), "2.1.3");
    EXPECT_EQ(record.sessionsByWorktree.at(path), name);
    EXPECT_TRUE(record.seenAt.contains(path));
    EXPECT_TRUE(record.gitFetchedAt.contains(clone.path));
    EXPECT_EQ(record.terminalSchemes.at(path), "light");

    // The sidebar reading finds the running session on its row, through the shared pane list.
    auto overview = service->overview(GitReadScope::all(), {}, true);
    ASSERT_EQ(overview.groups.size(), 1u);
    const auto& rows = overview.groups[0].items;
    // Looked up by path because the group may hold rows for other worktrees, such as the clone's
    // own checkout.
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const WorktreeItem& item) { return item.worktree.path == path; });
    // These two checks stop the test, since the lines below dereference the row and its session.
    ASSERT_NE(row, rows.end());
    ASSERT_TRUE(row->session);
    EXPECT_EQ(row->session->name, name);
    EXPECT_EQ(row->session->status, SessionStatus::running);
    EXPECT_EQ(service->lastPanes->held().panes.size(), 1u);
}

TEST_F(ServiceServerTest, LaunchingIntoAWorktreeReplacesItsSessionOfThatAgentOnly) {
    auto path = shared + "/worktrees/app/feature-x";
    // The branch has a slash while its folder and the session name have a hyphen: feature/x gives
    // feature-x.
    sandbox.git(clone.path, {"worktree", "add", "-q", "-b", "feature/x", path});
    Worktree worktree{"app", clone.path, "feature/x", path};

    auto claude = service->launchAgent(worktree, "First", AgentKind::claudeCode, {});
    EXPECT_EQ(claude, "corvanta--app--feature-x--claude");
    auto first = panesOf(claude);
    ASSERT_EQ(first.size(), 1u);

    // A Codex session beside it has its own name and leaves the Claude Code one running.
    auto codex = service->launchAgent(worktree, "Other", AgentKind::codexCLI, {"gpt-5", "high"});
    EXPECT_EQ(codex, "corvanta--app--feature-x--codex");
    EXPECT_TRUE(testing::eventually([&] {
        auto words = recordedArguments();
        return words.size() > 2 && words[words.size() - 2] == "--" && words.back() == "Other";
    }));
    EXPECT_EQ(service->store.load().arguments.at(codex), CodexRunner().optionArguments("gpt-5", "high"));
    auto beside = panesOf(claude);
    ASSERT_EQ(beside.size(), 1u);
    // The same pane identifier shows that the Claude Code session was left alone, not closed and
    // started again under its old name.
    EXPECT_EQ(beside[0].paneID, first[0].paneID);
    EXPECT_FALSE(beside[0].isFinished);
    EXPECT_EQ(service->store.load().agentVersions.at(codex), "0.46.0");

    // A second Claude Code launch closes the first and starts anew under the same name.
    auto again = service->launchAgent(worktree, "Second", AgentKind::claudeCode, {});
    EXPECT_EQ(again, claude);
    auto second = panesOf(claude);
    ASSERT_EQ(second.size(), 1u);
    // The name is the same as before, so only a different pane identifier proves that a new
    // session was started.
    EXPECT_NE(second[0].paneID, first[0].paneID);
    EXPECT_EQ(readFile(shared + "/corvanta/prompts/" + claude + ".md"), "Second");
    auto record = service->store.load();
    // Two sessions run in this worktree, but its entry names just one, the session launched last.
    // The Codex prompt survives because it is kept under its own session name.
    EXPECT_EQ(record.sessionsByWorktree.at(path), claude);
    EXPECT_EQ(record.prompts.at(codex), "Other");
    // Nothing was fetched for a launch into a worktree.
    EXPECT_FALSE(record.gitFetchedAt.contains(clone.path));
}

TEST_F(ServiceServerTest, AClosedSessionIsResumedThroughTheFacade) {
    auto path = shared + "/worktrees/app/topic";
    sandbox.git(clone.path, {"worktree", "add", "-q", "-b", "topic", path});
    Worktree worktree{"app", clone.path, "topic", path};
    auto name = service->launchAgent(worktree, "Start", AgentKind::claudeCode, {});
    ASSERT_EQ(panesOf(name).size(), 1u);
    EXPECT_TRUE(service->hasLiveSession(path));

    // Closing must do two things: remove the pane and remember that the user meant it. The second
    // is checked apart because a session that ended by itself would also have no live pane.
    service->closeSession(name, worktree);
    EXPECT_TRUE(panesOf(name).empty());
    EXPECT_TRUE(service->wasIntentionallyClosed(path));
    EXPECT_FALSE(service->hasLiveSession(path));

    // Only the worktree is passed, yet the pane has to come back under the old session name.
    // Resuming also has to take back the mark of an intended close.
    service->resumeWorktree(worktree);
    auto panes = panesOf(name);
    ASSERT_EQ(panes.size(), 1u);
    EXPECT_EQ(panes[0].currentPath, path);
    EXPECT_FALSE(service->wasIntentionallyClosed(path));
}

TEST_F(ServiceServerTest, TextTypedIntoASessionReachesItsAgent) {
    auto path = shared + "/worktrees/app/typed";
    sandbox.git(clone.path, {"worktree", "add", "-q", "-b", "typed", path});
    Worktree worktree{"app", clone.path, "typed", path};
    auto name = service->launchAgent(worktree, "Start", AgentKind::claudeCode, {});
    auto panes = panesOf(name);
    ASSERT_EQ(panes.size(), 1u);
    // Waits for the agent first, so the line typed below does not arrive before there is something
    // to read it.
    service->waitForAgentReady(name);
    EXPECT_EQ(service->attachCommand(panes[0].paneID), service->quolt.attachCommand(panes[0].paneID));

    // The stand-in waits for one line, then ends: its pane finishes.
    service->typeText("go on\r", name);
    EXPECT_TRUE(testing::eventually([&] {
        auto now = panesOf(name);
        // A finished pane stays in the list, so the end shows as isFinished and not as a missing
        // pane.
        return now.size() == 1 && now[0].isFinished;
    }));
    // A session without a pane must raise an error, or the typed text would vanish unnoticed.
    EXPECT_THROW(service->typeText("lost", "corvanta--app--nobody--claude"), CommandError);
}

} // namespace
} // namespace corvanta
