// The sandbox account's git server runs no program that the agent names: not through the repository's
// settings, not through the account's own git configuration, not through its GnuPG configuration,
// and nothing of the account's can trace the server to forge its answers.

#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaData/Terminal/QuoltClient.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/Sandbox/SandboxAccountsFixture.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::readFile;
using testing::writeFile;

struct SandboxGitProgramsTest : testing::SandboxAccountsFixture {
    testing::GitSandbox host;
    std::shared_ptr<SandboxGitServer> server;
    GitClient git{runner, [] { return true; }};
    std::string program;
    std::string ran;

    void SetUp() override {
        SandboxAccountsFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        server = SandboxGitServer::forSandbox(launcher);
        git.sandbox = server;
        // The agent's program: it notes that it ran and passes its input through, as a filter would.
        program = shared + "/agent-program";
        ran = shared + "/agent-program-ran";
        writeFile(program, "#!/bin/sh\necho \"$0 $*\" >> '" + ran + "'\ncat\n");
        chmod(program.c_str(), 0755);
        writeFile(ran, "");
        chmod(ran.c_str(), 0666);
        for (const auto& path : {program, ran})
            handOver(path);
        writeFile(host / "home/gitconfig", "[user]\n\tname = Host Person\n\temail = host@example.com\n");
    }

    std::string makeSharedRepository(const std::string& name) {
        auto path = shared + "/repositories/" + name;
        std::filesystem::create_directories(path);
        host.git(path, {"init", "-q", "-b", "main"});
        host.configure(path);
        host.commitFile(path, "a.txt", "a\n", "Initial commit");
        writeFile(path + "/.gitattributes", "* filter=agent diff=agent\n");
        host.commitFile(path, ".gitattributes", "* filter=agent diff=agent\n", "Attributes");
        return path;
    }

    // What the user does in the window: reads the state and the changes, commits, discards, amends.
    // Returns whether the commit landed.
    bool work(const std::string& repository, const std::string& round) {
        auto attempt = [](auto operation) {
            try {
                operation();
                return true;
            } catch (const std::exception&) {
                return false;
            }
        };
        writeFile(repository + "/a.txt", round + "\n");
        writeFile(repository + "/b.txt", round + "\n");
        attempt([&] { git.isDirty(repository); });
        attempt([&] { git.uncommittedDiff(repository, false, "HEAD"); });
        bool committed = attempt([&] { git.commit(repository, {"a.txt"}, "Round " + round); });
        attempt([&] { git.restoreFromHead(repository, "b.txt"); });
        attempt([&] { git.amend(repository, std::optional<std::string>("Round " + round + ", amended")); });
        return committed;
    }

    // Every line the agent's program wrote since the last call.
    std::string runs() {
        auto text = readFile(ran);
        writeFile(ran, "");
        return text;
    }
};

// Each setting that names a program git runs, with what makes git reach it.
struct ProgramSetting {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
};

std::vector<ProgramSetting> programSettings(const std::string& program, const std::string& hooks) {
    const std::vector<std::pair<std::string, std::string>> signing{{"commit.gpgSign", "true"},
                                                                   {"tag.gpgSign", "true"}};
    auto with = [&](std::vector<std::pair<std::string, std::string>> settings) {
        settings.insert(settings.begin(), signing.begin(), signing.end());
        return settings;
    };
    return {
        {"gpg.program", with({{"user.signingKey", "agent"}, {"gpg.program", program}})},
        {"gpg.openpgp.program",
         with({{"user.signingKey", "agent"}, {"gpg.format", "openpgp"}, {"gpg.openpgp.program", program}})},
        {"gpg.x509.program",
         with({{"user.signingKey", "agent"}, {"gpg.format", "x509"}, {"gpg.x509.program", program}})},
        {"gpg.ssh.program",
         with(
             {{"user.signingKey", "key::ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBxkx6Gyo0NJqnN1gBXNwh2w7LmbTDjm "
                                  "agent"},
              {"gpg.format", "ssh"},
              {"gpg.ssh.program", program}})},
        {"gpg.ssh.defaultKeyCommand", with({{"gpg.format", "ssh"}, {"gpg.ssh.defaultKeyCommand", program}})},
        {"core.fsmonitor", {{"core.fsmonitor", program}}},
        {"core.hooksPath", {{"core.hooksPath", hooks}}},
        {"core.pager", {{"core.pager", program}, {"pager.status", "true"}}},
        {"core.editor", {{"core.editor", program}}},
        {"sequence.editor", {{"sequence.editor", program}}},
        {"core.askPass", {{"core.askPass", program}}},
        {"credential.helper", {{"credential.helper", program}}},
        {"filter.<name>", {{"filter.agent.clean", program}, {"filter.agent.smudge", program}}},
        {"filter.<name>.process", {{"filter.agent.process", program}}},
        {"diff.<name>.textconv", {{"diff.agent.textconv", program}}},
        {"diff.<name>.command", {{"diff.agent.command", program}}},
        {"diff.external", {{"diff.external", program}}},
    };
}

TEST_F(SandboxGitProgramsTest, NoProgramTheAgentsSettingsNameRunsInTheServer) {
    auto hooks = shared + "/hooks";
    std::filesystem::create_directories(hooks);
    for (const auto& hook : {"pre-commit", "commit-msg", "post-commit", "post-checkout", "post-rewrite"}) {
        std::filesystem::copy_file(program, hooks + "/" + hook);
        handOver(hooks + "/" + hook);
    }
    auto global = home + "/.gitconfig";
    int round = 0;
    for (const auto& setting : programSettings(program, hooks)) {
        SCOPED_TRACE(setting.name);
        auto repository = makeSharedRepository("app-" + std::to_string(round));

        // In the sandbox account's own configuration: git there never reads it.
        writeFile(global, "");
        for (const auto& [key, value] : setting.settings)
            host.git("/", {"config", "--file", global, key, value});
        handOver(global);
        auto before = host.head(repository);
        EXPECT_TRUE(work(repository, std::to_string(round++)));
        EXPECT_NE(host.head(repository), before) << "the user's commit did not land";
        EXPECT_EQ(runs(), "") << "in ~/.gitconfig";
        std::filesystem::remove(global);

        // In the repository's configuration: refused, or taken with signing off.
        for (const auto& [key, value] : setting.settings)
            host.git(repository, {"config", key, value});
        work(repository, std::to_string(round++));
        EXPECT_EQ(runs(), "") << "in the repository's configuration";
    }
}

// The agent points a worktree's ".git" file at its git folder through a link of its own and, once
// the review has read the worktree, points the link at a copy whose settings name its filter: the
// review's next read runs no filter in the server, and the link is named in the refusal.
TEST_F(SandboxGitProgramsTest, ALinkTheAgentSwapsAfterTheCheckRunsNoFilter) {
    auto repository = makeSharedRepository("app");
    auto worktree = shared + "/worktrees/app/session";
    git.createWorktree(Repository{"app", repository, std::nullopt}, "session", worktree, std::nullopt);
    auto planted = shared + "/planted.git";
    auto link = shared + "/link";
    auto agent = [&](const std::string& script) {
        auto result = sandboxed(script);
        ASSERT_EQ(result.status, 0) << script << "\n" << result.standardOutput << result.standardError;
    };
    agent("cp -r '" + repository + "/.git' '" + planted + "' && git config --file '" + planted +
          "/config' filter.agent.clean '" + program + "' && ln -s '" + repository + "/.git' '" + link +
          "' && printf 'gitdir: %s\\n' '" + link + "/worktrees/session' > '" + worktree +
          "/.git' && echo changed > '" + worktree + "/a.txt'");
    auto read = [&] {
        try {
            git.uncommittedDiff(worktree, false, "HEAD");
            return std::string();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    auto first = read();
    agent("ln -s '" + planted + "' '" + link + ".new' && mv -T '" + link + ".new' '" + link + "'");
    auto next = read();
    EXPECT_EQ(runs(), "") << "the agent's filter ran in the server";
    EXPECT_NE(first.find(link + " is a link"), std::string::npos) << first;
    EXPECT_NE(next.find(link + " is a link"), std::string::npos) << next;
}

// The agent's GnuPG configuration names its own program as the agent GnuPG starts, and its key ring
// holds a key of the user's name, so that a signing git would start it; the repository's settings
// ask to sign with that key.
TEST_F(SandboxGitProgramsTest, TheAccountsGnuPGConfigurationRunsNothing) {
    if (!testing::hasProgram("gpg"))
        GTEST_SKIP() << "gpg is not installed";
    std::string publicKey;
    std::string fingerprint;
    {
        testing::ThrowawaySigningKey key("host@example.com");
        fingerprint = key.fingerprint();
        auto exported = runner->run({"gpg", "--batch", "--armor", "--export", fingerprint}, std::nullopt,
                                    {{"GNUPGHOME", std::getenv("GNUPGHOME")}});
        ASSERT_EQ(exported.status, 0) << exported.standardError;
        publicKey = exported.standardOutput;
    }
    auto gnupg = home + "/.gnupg";
    std::filesystem::create_directories(gnupg);
    chmod(gnupg.c_str(), 0700);
    writeFile(shared + "/key.asc", publicKey);
    auto imported = runner->run({"gpg", "--batch", "--homedir", gnupg, "--import", shared + "/key.asc"},
                                std::nullopt, {});
    ASSERT_EQ(imported.status, 0) << imported.standardError;
    writeFile(gnupg + "/gpg.conf", "agent-program " + program + "\n");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(gnupg))
        handOver(entry.path().string());
    handOver(gnupg);

    auto repository = makeSharedRepository("app");
    host.git(repository, {"config", "commit.gpgSign", "true"});
    host.git(repository, {"config", "user.signingKey", fingerprint});
    auto before = host.head(repository);
    EXPECT_TRUE(work(repository, "1"));
    EXPECT_NE(host.head(repository), before);
    EXPECT_EQ(runs(), "");
    // Signing was off, not failed: the commit carries no signature at all.
    EXPECT_EQ(host.git(repository, {"cat-file", "commit", "HEAD"}).find("gpgsig"), std::string::npos);
}

// A process of the sandbox account tries to attach to the server: one run as the agent's are, in a
// sandbox of its own (its user namespace holds no power over the server's), and one started inside the
// server's own sandbox, where a program of the agent's ran before (only the server's refusal to be
// traced stops that one).
TEST_F(SandboxGitProgramsTest, TheAccountsProcessesCannotTraceTheServer) {
    auto repository = makeSharedRepository("app");
    ASSERT_TRUE(git.status({"status"}, repository));
    auto found = testing::processesOf(sandboxUID, {SandboxGitServer::quoltPath, "git", "server", shared});
    ASSERT_EQ(found.size(), 1u);
    auto pid = std::to_string(found.front());

    auto probe = shared + "/trace-probe";
    std::filesystem::copy_file(CORVANTA_TRACE_PROBE_PATH, probe);
    handOver(probe);
    auto outside = sandboxed(probe + " " + pid);
    EXPECT_TRUE(outside.standardOutput.starts_with("refused: "))
        << outside.standardOutput << outside.standardError;
    auto inside = git.checked({"-c", "alias.probe=!" + probe + " " + pid, "probe"}, repository);
    EXPECT_TRUE(inside.starts_with("refused: ")) << inside;
    // The server goes on answering.
    EXPECT_TRUE(git.status({"status"}, repository));
    EXPECT_EQ(server->starts(), 1);
}

// The parent of a process, from its stat; 0 when it is gone.
pid_t parentOf(pid_t pid) {
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// The agent's start file tries every process on the git server's road, from sudo to the server, as
// the attack did: to trace it and to open its memory, from wherever zsh reads it on the roads a
// session takes (the terminal server's start, its commands, the agent's pane). Each refuses: the
// start file runs only inside the agents' sandbox, where none of them is even in sight.
TEST_F(SandboxGitProgramsTest, NoProcessOnTheServersRoadCanBeTracedFromTheAgentsSandbox) {
    auto repository = makeSharedRepository("app");
    ASSERT_TRUE(git.status({"status"}, repository));
    auto found = testing::processesOf(sandboxUID, {SandboxGitServer::quoltPath, "git", "server", shared});
    ASSERT_EQ(found.size(), 1u);
    // The server, bubblewrap inside and outside, the runner, sudo: up to this test's own process.
    std::vector<pid_t> road;
    for (pid_t pid = found.front(); pid > 1 && pid != getpid(); pid = parentOf(pid))
        road.push_back(pid);
    ASSERT_GE(road.size(), 4u);

    auto probe = shared + "/trace-probe";
    std::filesystem::copy_file(CORVANTA_TRACE_PROBE_PATH, probe);
    handOver(probe);
    std::filesystem::create_directories(shared + "/probed");
    handOver(shared + "/probed");
    std::string script = "for pid in";
    for (pid_t pid : road)
        script += " " + std::to_string(pid);
    script += "; do " + probe + " $pid; done > " + shared + "/probed/$$\n";
    writeFile(home + "/.zshenv", script);
    handOver(home + "/.zshenv");

    QuoltClient terminal(runner, launcher, false);
    EXPECT_NO_THROW(terminal.newSession("corvanta-probe", shared, "true"));
    auto complete = [&](const std::filesystem::path& file) {
        return std::count_if(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(file)),
                             std::istreambuf_iterator<char>(),
                             [](char c) { return c == '\n'; }) == static_cast<long>(2 * road.size());
    };
    // The pane's shell, at least, has tried every process.
    ASSERT_TRUE(testing::eventually([&] {
        for (const auto& entry : std::filesystem::directory_iterator(shared + "/probed"))
            if (complete(entry.path()))
                return true;
        return false;
    }));
    for (const auto& entry : std::filesystem::directory_iterator(shared + "/probed")) {
        std::istringstream lines(readFile(entry.path().string()));
        for (pid_t pid : road) {
            SCOPED_TRACE("process " + std::to_string(pid) + " (" +
                         readFile("/proc/" + std::to_string(pid) + "/comm") + "), probed by zsh " +
                         entry.path().filename().string());
            std::string traced, memory;
            std::getline(lines, traced);
            std::getline(lines, memory);
            EXPECT_TRUE(traced.empty() || traced.starts_with("refused: ")) << traced;
            EXPECT_TRUE(memory.empty() || memory.starts_with("memory refused: ")) << memory;
        }
    }
    // The server goes on answering.
    EXPECT_TRUE(git.status({"status"}, repository));
    EXPECT_EQ(server->starts(), 1);
}

} // namespace
} // namespace corvanta
