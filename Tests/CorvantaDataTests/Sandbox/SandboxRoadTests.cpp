// The roads into the sandbox across the two accounts. The new-session road: a worktree and the prompt
// file written by the host, the agent stand-in started by the real terminal server as the sandbox
// user, and its hook events turning into the session's status. The version probe's limit. And the
// agent's shell start files on every road, read only inside the sandbox.

#include "CorvantaData/Agents/HookInstaller.h"
#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaData/Sessions/Launch/AgentVersionProbe.h"
#include "CorvantaData/Terminal/QuoltClient.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/Sandbox/SandboxAccountsFixture.h"
#include "TestSupport/Eventually.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {
namespace {

using testing::readFile;
using testing::writeFile;

const std::string agents = CORVANTA_FIXTURES_DIR "/Agents";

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

    // The tool's numbers are of its own PID namespace: it is found here by what it runs.
    std::istringstream pids(readFile(home + "/pids"));
    int started = 0;
    for (pid_t pid = 0; pids >> pid;)
        ++started;
    ASSERT_EQ(started, 2) << "the tool ran";
    EXPECT_TRUE(testing::eventually([&] {
        return testing::processesOf(sandboxUID, {"sleep", "1001"}).empty();
    })) << "a process of the tool outlived the probe";
}

// The sandbox account's shell start files, written by the agent, on every road the host takes into
// the sandbox: none is read outside it. A start file notes the namespaces it ran in; a note from the
// host's own PID or mount namespace is a start file that ran before the sandbox was in place.

const std::vector<std::string> startFiles{".zshenv",  ".zprofile", ".zlogin",      ".zshrc",
                                          ".profile", ".bashrc",   ".bash_profile"};

std::string ownNamespace(const char* kind) {
    std::vector<char> buffer(256);
    auto length = readlink((std::string("/proc/self/ns/") + kind).c_str(), buffer.data(), buffer.size() - 1);
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : "";
}

struct SandboxStartFilesTest : testing::SandboxAccountsFixture {
    testing::GitSandbox host;

    // Each start file notes, in its own file of ~/notes, the PID and mount namespaces it ran in.
    void plantStartFiles() {
        std::filesystem::create_directories(home + "/notes");
        handOver(home + "/notes");
        for (const auto& file : startFiles) {
            writeFile(home + "/" + file,
                      "echo \"$(readlink /proc/self/ns/pid) $(readlink /proc/self/ns/mnt)\" >> " + home +
                          "/notes/" + file + "\n");
            handOver(home + "/" + file);
        }
    }

    // The notes taken since the last call, by start file; none is from the host's namespaces.
    std::map<std::string, std::string> takeNotes() {
        std::map<std::string, std::string> notes;
        for (const auto& file : startFiles) {
            auto path = home + "/notes/" + file;
            auto text = readFile(path);
            std::filesystem::remove(path);
            if (!text.empty())
                notes[file] = text;
        }
        return notes;
    }

    void expectNoneOutside(const std::map<std::string, std::string>& notes) {
        const auto hostPIDs = ownNamespace("pid");
        const auto hostMounts = ownNamespace("mnt");
        for (const auto& [file, text] : notes) {
            std::istringstream lines(text);
            for (std::string pids, mounts; lines >> pids >> mounts;) {
                EXPECT_NE(pids, hostPIDs) << file << " ran outside the sandbox";
                EXPECT_NE(mounts, hostMounts) << file << " ran outside the sandbox";
            }
        }
    }
};

TEST_F(SandboxStartFilesTest, NoStartFileRunsBeforeTheSandboxIsInPlaceOnAnyRoad) {
    plantStartFiles();
    QuoltClient quolt(runner, launcher, false);
    auto repository = shared + "/repositories/app";
    std::filesystem::create_directories(repository);
    host.git(repository, {"init", "-q", "-b", "main"});
    host.configure(repository);
    host.commitFile(repository, "a.txt", "a\n", "Initial commit");
    auto server = SandboxGitServer::forSandbox(launcher);
    GitClient git{runner, [] { return true; }};
    git.sandbox = server;

    struct Road {
        const char* name;
        std::function<void()> take;
        bool runsZsh; // whether zsh runs on this road at all, and so reads .zshenv inside
    };
    const std::vector<Road> roads{
        {"the version probe",
         [&] {
             AgentVersionProbe probe;
             probe.processes = runner;
             probe.sandboxCommand = [this](const std::string& payload, const std::string& directory,
                                           const std::string& id, const std::string& name) {
                 return launcher.command(payload, directory, id, name);
             };
             probe.sharedWorkspace = shared;
             probe.hostToolFolders = {};
             probe.probeVersion(ClaudeCodeRunner());
         },
         true},
        {"configure and the terminal server's start", [&] { quolt.ensureServer(); }, true},
        {"a quolt command",
         [&] {
             quolt.quolt({"api", "snapshot"}, true);
         },
         true},
        {"the agent's launch",
         [&] {
             quolt.newSession("corvanta-start-files", shared, "true");
             // The pane's login shell reads its start files before it takes the command.
             ASSERT_TRUE(
                 testing::eventually([&] { return std::filesystem::exists(home + "/notes/.zlogin"); }));
         },
         true},
        {"the git server", [&] { ASSERT_TRUE(git.status({"status"}, repository)); }, false},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        road.take();
        auto notes = takeNotes();
        expectNoneOutside(notes);
        if (road.runsZsh) {
            EXPECT_TRUE(notes.contains(".zshenv")) << "zsh read no start file inside the sandbox either";
        }
    }
}

} // namespace
} // namespace corvanta
