// The new-session road across the two accounts: a worktree and the prompt file written by the host,
// the agent stand-in started by the real terminal server as the sandbox user, and its hook events
// turning into the session's status.

#include "CorvantaData/Agents/HookInstaller.h"
#include "CorvantaData/Sessions/Launch/AgentVersionProbe.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/Sandbox/SandboxAccountsFixture.h"
#include "TestSupport/Eventually.h"

#include <algorithm>
#include <csignal>
#include <sstream>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::readFile;
using testing::writeFile;

const std::string agents = CORVANTA_FIXTURES_DIR "/Agents";

// A process that has ended and only waits to be reaped.
bool isZombie(pid_t pid) {
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && stat.substr(close + 2, 1) == "Z";
}

struct SandboxRoadTest : testing::SandboxAccountsFixture {
    testing::GitSandbox git;

    // The Claude Code stand-in in the sandbox user's own bin folder, first on its panes' PATH; it
    // reports a session start and a prompt, waits for a line, then stops.
    void installAgentStandIn() {
        std::filesystem::create_directories(home + "/bin");
        std::filesystem::copy_file(agents + "/bin/claude", home + "/bin/claude");
        std::filesystem::copy_file(agents + "/claude-version.txt", home + "/claude-version.txt");
        chmod((home + "/bin/claude").c_str(), 0755);
        writeFile(home + "/.zshenv",
                  "export PATH=\"$HOME/bin:$PATH\"\n"
                  "export CORVANTA_FAKE_HOOK_EVENTS='SessionStart UserPromptSubmit pause Stop'\n"
                  "export CORVANTA_FAKE_AGENT_RECORD=\"$HOME/record\"\n");
        for (const auto& path :
             {home + "/bin", home + "/bin/claude", home + "/claude-version.txt", home + "/.zshenv"})
            handOver(path);
    }

    std::vector<std::string> recordedArguments() const {
        std::vector<std::string> words;
        std::string recorded = readFile(home + "/record");
        for (std::size_t start = 0, end; (end = recorded.find('\0', start)) != std::string::npos;
             start = end + 1)
            words.push_back(recorded.substr(start, end - start));
        return words;
    }
};

TEST_F(SandboxRoadTest, ANewSessionRunsItsAgentAsTheSandboxUserAndItsHooksBecomeItsStatus) {
    installAgentStandIn();
    auto remote = git.makeBareRemote("remote.git");
    auto seed = git.makeRepository("seed");
    git.git(seed.path, {"remote", "add", "origin", remote});
    git.git(seed.path, {"push", "-q", "origin", "main"});
    Repository clone{"app", shared + "/repositories/app"};
    std::filesystem::create_directories(shared + "/repositories");
    git.git(root.string(), {"clone", "-q", remote, clone.path});
    git.configure(clone.path);

    auto service = makeService();
    service.hostToolFolders = {agents + "/bin"};
    HookInstaller{service.paths}.ensureInstalled();

    const std::string prompt = "Fix the login-page crash";
    auto name = service.createSession(clone, prompt, AgentKind::claudeCode, {}, std::nullopt);
    EXPECT_EQ(name, "corvanta--app--fix-the-login-page-crash--claude");
    auto path = shared + "/worktrees/app/fix_the_login_page_crash";

    // The agent read the prompt file the host wrote, in the worktree the host made.
    ASSERT_TRUE(testing::eventually([&] { return recordedArguments().size() == 2; }));
    EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"--", prompt}));
    struct stat record {};
    ASSERT_EQ(stat((home + "/record").c_str(), &record), 0);
    EXPECT_EQ(record.st_uid, sandboxUID);

    auto events = shared + "/corvanta/events/" + name + ".jsonl";
    ASSERT_TRUE(testing::eventually(
        [&] { return readFile(events).find("\"UserPromptSubmit\"") != std::string::npos; }));
    EXPECT_TRUE(service.spool.activity().contains(name));

    auto overview = service.overview(GitReadScope::all(), {}, true);
    ASSERT_EQ(overview.groups.size(), 1u);
    const auto& rows = overview.groups[0].items;
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const WorktreeItem& item) { return item.worktree.path == path; });
    ASSERT_NE(row, rows.end());
    ASSERT_TRUE(row->session);
    EXPECT_EQ(row->session->name, name);
    EXPECT_EQ(row->session->status, SessionStatus::running);

    // A line typed into the pane lets the agent stop: its last event arrives and its pane finishes.
    service.typeText("\r", name);
    EXPECT_TRUE(testing::eventually([&] { return readFile(events).find("\"Stop\"") != std::string::npos; }));
    EXPECT_TRUE(testing::eventually([&] {
        for (const auto& pane : service.fetchPanes().value_or(std::vector<QuoltPane>{}))
            if (pane.sessionName == name)
                return pane.isFinished;
        return false;
    }));
}

// A version probe of an agent that never answers (it waits, with a child of its own): the probe gives
// up at its limit, and nothing of the tool's tree is left running as the sandbox user.
TEST_F(SandboxRoadTest, AVersionProbePastItsLimitLeavesNothingOfTheToolRunning) {
    std::filesystem::create_directories(home + "/bin");
    writeFile(home + "/bin/claude",
              "#!/bin/sh\nsleep 1001 & echo $! >>\"$HOME/pids\"\necho $$ >>\"$HOME/pids\"\nwait\n");
    chmod((home + "/bin/claude").c_str(), 0755);
    writeFile(home + "/.zshenv", "export PATH=\"$HOME/bin:$PATH\"\n");
    for (const auto& path : {home + "/bin", home + "/bin/claude", home + "/.zshenv"})
        handOver(path);

    AgentVersionProbe probe;
    probe.processes = runner;
    probe.sandboxCommand = [this](const std::string& payload, const std::string& directory,
                                  const std::string& id, const std::string& name) {
        return launcher.command(payload, directory, id, name);
    };
    probe.sharedWorkspace = shared;
    probe.hostToolFolders = {}; // only the sandbox user's copy
    probe.timeLimit = std::chrono::seconds(3);
    EXPECT_EQ(probe.probeVersion(ClaudeCodeRunner()), std::nullopt);

    std::vector<pid_t> started;
    std::istringstream pids(readFile(home + "/pids"));
    for (pid_t pid = 0; pids >> pid;)
        started.push_back(pid);
    ASSERT_EQ(started.size(), 2u) << "the tool ran";
    for (pid_t pid : started)
        EXPECT_TRUE(testing::eventually([&] { return kill(pid, 0) != 0 || isZombie(pid); }))
            << "process " << pid << " of the tool outlived the probe";
}

} // namespace
} // namespace corvanta
