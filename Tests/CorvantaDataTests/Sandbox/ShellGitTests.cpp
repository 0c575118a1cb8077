// A git typed in a shell tab, or run by a git-aware prompt, in the shared workspace: the agent's
// settings, attributes and hooks name programs there, and none of them may run with the user's
// authority. With the sudo stand-in, which runs the sandbox road's command as this account, the tab's
// git is seen to take that road exactly where it must; across two real accounts, every program of
// the table is seen to run as the sandbox account.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaData/GitSandbox/ShellGit.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/Sandbox/SandboxAccountsFixture.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::readFile;
using testing::writeFile;
using Words = std::vector<std::string>;

// `text` with each of its lines made `line`: what a record of runs holds when every run was `line`'s.
std::string sameLines(const std::string& text, const std::string& line) {
    std::string same;
    for (auto lines = std::count(text.begin(), text.end(), '\n'); lines > 0; --lines)
        same += line + "\n";
    return same;
}

struct ShellTabRig {
    testing::GitSandbox sandbox;
    std::string workspace = sandbox / "Shared/sv-tester";
    std::string outside = sandbox / "mine";
    std::string standIns = sandbox / "stand-ins";
    std::string sudoLog = sandbox / "sudo.log";
    std::shared_ptr<ProcessRunner> runner = std::make_shared<FoundationProcessRunner>();
    std::map<std::string, std::string> environment;

    ShellTabRig() {
        for (const auto& folder : {workspace, outside, standIns, sandbox / "app"})
            std::filesystem::create_directories(folder);
        std::filesystem::copy_file(CORVANTA_FIXTURES_DIR "/Sandbox/sudo", standIns + "/sudo");
        auto paths = WorkspacePaths::make("tester", workspace, "/home/sandvault-tester",
                                          sandbox / "state.json", sandbox / "app");
        SandvaultLauncher launcher{"tester"};
        GitClient git(runner, [] { return true; });
        git.sandbox = SandboxGitServer::forSandbox(launcher);
        SessionService service(
            paths, git, QuoltClient(runner, launcher, false), GitHubClient(runner, [] { return true; }),
            TranscriptReader{}, EventSpool{paths.eventsDirectory()}, MetadataStore(paths.metadataFile),
            {std::make_shared<ClaudeCodeRunner>()}, runner, launcher, FoundationModelClient{},
            silentLaunchReporter, std::make_shared<InMemoryUserDefaults>());
        std::string reported;
        service.reportError = [&reported](const std::string& message) { reported = message; };
        environment = service.shellEnvironment();
        EXPECT_EQ(reported, "");
        // The stand-in sudo right after the tab's first folder, before the system's.
        auto& path = environment["PATH"];
        auto colon = path.find(':');
        path.insert(colon == std::string::npos ? path.size() : colon, ":" + standIns);
        environment["SUDO_STANDIN_LOG"] = sudoLog;
    }

    // `git` with the words, found on the tab's PATH as the shell finds it, in `directory`.
    ProcessResult tabGit(const std::string& directory, const Words& words) const {
        Words command{"/bin/sh", "-c", "git \"$@\"", "sh"};
        command.insert(command.end(), words.begin(), words.end());
        return runner->run(command, directory, environment);
    }

    std::string repository(const std::string& folder) const {
        std::filesystem::create_directories(folder);
        sandbox.git(folder, {"init", "-q", "-b", "main"});
        sandbox.configure(folder);
        sandbox.commitFile(folder, "file.txt", "one\n", "First");
        return folder;
    }

    int sandboxRoads() const {
        if (!std::filesystem::exists(sudoLog))
            return 0;
        auto text = readFile(sudoLog);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

// In the workspace the tab's git takes the sandbox road; outside it, it is the system's, unless it is
// pointed at a repository somewhere, which might be the agent's.
TEST(ShellGit, TheTabsGitTakesTheSandboxRoadWhereTheAgentsRepositoriesAre) {
    ShellTabRig rig;
    auto mine = rig.repository(rig.outside + "/project");
    auto agents = rig.repository(rig.workspace + "/repo");
    std::filesystem::create_directory_symlink(agents, rig.outside + "/linked");
    struct Case {
        const char* name;
        std::string directory;
        Words words;
        bool sandboxed;
    };
    const std::vector<Case> cases{
        {"the user's own repository", mine, {"status", "--short"}, false},
        {"a subcommand's -C", mine, {"commit", "--dry-run", "-C", "HEAD"}, false},
        {"the workspace's repository", agents, {"status", "--short"}, true},
        {"a folder of the workspace's repository", agents + "/.git", {"status", "--short"}, true},
        {"a link into the workspace", rig.outside + "/linked", {"status", "--short"}, true},
        {"-C into the workspace", mine, {"-C", agents, "status", "--short"}, true},
        {"--git-dir", mine, {"--git-dir=" + agents + "/.git", "status", "--short"}, true},
        {"--work-tree after -c", mine, {"-c", "x.y=z", "--work-tree", agents, "status"}, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto before = rig.sandboxRoads();
        auto result = rig.tabGit(test.directory, test.words);
        EXPECT_EQ(rig.sandboxRoads(), before + (test.sandboxed ? 1 : 0)) << result.standardError;
    }
    // What the user asked for reaches git unchanged, either way.
    EXPECT_EQ(rig.tabGit(mine, {"log", "-1", "--format=%s"}).standardOutput, "First\n");
    EXPECT_EQ(rig.tabGit(agents, {"log", "-1", "--format=%s"}).standardOutput, "First\n");
    auto log = readFile(rig.sudoLog);
    EXPECT_TRUE(log.ends_with("\037/usr/bin/git\037log\037-1\037--format=%s\n")) << log;
    // GIT_DIR, which the road's clean environment would drop, still names the repository there.
    auto pointed = rig.environment;
    pointed["GIT_DIR"] = agents + "/.git";
    auto found = rig.runner->run({"/bin/sh", "-c", "git rev-parse --git-dir"}, rig.outside, pointed);
    EXPECT_EQ(found.standardOutput, agents + "/.git\n") << found.standardError;
}

// git's options before the command, each read with the word it takes: a word misread as the command
// would end the scan before the -C that follows it, and the user's git would run in the agent's
// repository. An option git does not know takes the sandbox road.
TEST(ShellGit, EveryOptionOfGitIsReadWithItsWordBeforeTheCommand) {
    ShellTabRig rig;
    auto mine = rig.repository(rig.outside + "/project");
    auto agents = rig.repository(rig.workspace + "/repo");
    struct Case {
        Words options;
        // Whether the option alone, in the user's own repository, takes the sandbox road.
        bool aloneSandboxed = false;
    };
    const std::vector<Case> cases{
        {{"--config-env", "core.x=HOME"}},
        {{"--config-env=core.x=HOME"}},
        {{"-c", "x.y=z"}},
        {{"--namespace", "space"}},
        {{"--namespace=space"}},
        {{"--super-prefix", "sub/"}},
        {{"--super-prefix=sub/"}},
        {{"--shallow-file", "shallow"}},
        {{"--exec-path=/usr/lib/git-core"}},
        {{"-p"}},
        {{"--paginate"}},
        {{"-P"}},
        {{"--no-pager"}},
        {{"--bare"}},
        {{"--no-replace-objects"}},
        {{"--literal-pathspecs"}},
        {{"--no-literal-pathspecs"}},
        {{"--glob-pathspecs"}},
        {{"--noglob-pathspecs"}},
        {{"--icase-pathspecs"}},
        {{"--no-optional-locks"}},
        {{"-P", "--config-env", "core.x=HOME", "--literal-pathspecs"}},
        // A later git's option, and none at all: git would refuse them; they go the sandbox road.
        {{"--attr-source", "HEAD"}, true},
        {{"--no-lazy-fetch"}, true},
        {{"--shallow-file=shallow"}, true},
        {{"-cx.y=z"}, true},
        {{"--"}, true},
    };
    for (const auto& test : cases) {
        auto words = test.options;
        words.insert(words.end(), {"-C", agents, "status", "--short"});
        std::string line;
        for (const auto& word : words)
            line += word + " ";
        SCOPED_TRACE(line);
        auto before = rig.sandboxRoads();
        auto result = rig.tabGit(mine, words);
        EXPECT_EQ(rig.sandboxRoads(), before + 1) << result.standardError;

        words = test.options;
        words.insert(words.end(), {"status", "--short"});
        before = rig.sandboxRoads();
        result = rig.tabGit(mine, words);
        EXPECT_EQ(rig.sandboxRoads(), before + (test.aloneSandboxed ? 1 : 0)) << result.standardError;
    }
    // git's help and version end its options: what follows is theirs, not git's.
    for (const std::string option : {"--version", "-v"}) {
        SCOPED_TRACE(option);
        auto before = rig.sandboxRoads();
        rig.tabGit(mine, {option, "-C", agents, "status"});
        EXPECT_EQ(rig.sandboxRoads(), before);
    }
}

// Across two real accounts, the table of programs a repository can name for git to run (every key the
// git server pins, and those it cannot pin: filters, diff drivers, aliases, hooks), set in the
// repository's configuration and in the sandbox account's own: typed in a shell tab in the workspace,
// git runs each of them, and every one runs as the sandbox account.
struct ShellGitAcrossAccounts : testing::SandboxAccountsFixture {
    testing::GitSandbox host;
};

// Sets one key, in the repository's configuration or the sandbox account's.
using Configure = std::function<void(const std::string& key, const std::string& value)>;
using Plant =
    std::function<void(const Configure&, const std::string& repository, const std::string& program)>;

// `key` naming the program, after `fixed` (a value "." is the repository's path).
Plant settings(std::vector<std::pair<std::string, std::string>> fixed, const std::string& key,
               const std::string& prefix = "") {
    return [fixed, key, prefix](const Configure& configure, const std::string& repository,
                                const std::string& program) {
        for (const auto& [name, value] : fixed)
            configure(name, value == "." ? repository : value);
        configure(key, prefix + program);
    };
}

Plant setting(const std::string& key, const std::string& prefix = "") {
    return settings({}, key, prefix);
}

Plant attribute(const std::string& line, const std::string& key) {
    return
        [line, key](const Configure& configure, const std::string& repository, const std::string& program) {
            writeFile(repository + "/.gitattributes", line + "\n");
            configure(key, program);
        };
}

Plant hook(const std::string& folder, bool configured) {
    return [folder, configured](const Configure& configure, const std::string& repository,
                                const std::string& program) {
        std::filesystem::create_directories(repository + "/" + folder);
        std::filesystem::copy_file(program, repository + "/" + folder + "/post-checkout");
        if (configured)
            configure("core.hooksPath", repository + "/" + folder);
    };
}

TEST_F(ShellGitAcrossAccounts, NoProgramTheAgentNamesRunsAsTheUser) {
    const std::string signCommit = "git commit --allow-empty -m Signed";
    const std::string credentials =
        "printf 'protocol=https\\nhost=git.example.invalid\\n\\n' | git credential fill";
    const std::pair<std::string, std::string> signs{"commit.gpgSign", "true"};
    struct Case {
        const char* name;
        Plant plant;
        // Shell text, as typed in the tab.
        std::string command;
        // Whether the sandbox account's own configuration can name it too (not a hook of the
        // repository's own folder or a filter its attributes choose).
        bool global = true;
    };
    const std::vector<Case> cases{
        {"core.fsmonitor", setting("core.fsmonitor"), "git status"},
        {"core.pager", settings({{"pager.status", "true"}}, "core.pager"), "git -p log"},
        {"core.editor", setting("core.editor"), "git commit --allow-empty"},
        {"sequence.editor", setting("sequence.editor"), "git stash -q && git rebase -q -i --root"},
        {"core.hooksPath", hook("agent-hooks", true), "git checkout -q -b other"},
        {"a hook of the repository", hook(".git/hooks", false), "git checkout -q -b other", false},
        {"core.sshCommand",
         settings({{"remote.origin.url", "ssh://git.example.invalid/x.git"}}, "core.sshCommand"),
         "git fetch origin"},
        {"core.askPass", setting("core.askPass"), credentials},
        {"credential.helper", setting("credential.helper"), credentials},
        {"gpg.program", settings({signs}, "gpg.program"), signCommit},
        {"gpg.openpgp.program", settings({signs, {"gpg.format", "openpgp"}}, "gpg.openpgp.program"),
         signCommit},
        {"gpg.x509.program", settings({signs, {"gpg.format", "x509"}}, "gpg.x509.program"), signCommit},
        {"gpg.ssh.program",
         settings({signs,
                   {"gpg.format", "ssh"},
                   {"user.signingKey",
                    "key::ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBxkx6Gyo0NJqnN1gBXNwh2w7LmbTDjm agent"}},
                  "gpg.ssh.program"),
         signCommit},
        {"gpg.ssh.defaultKeyCommand", settings({signs, {"gpg.format", "ssh"}}, "gpg.ssh.defaultKeyCommand"),
         signCommit},
        {"tag.gpgSign", settings({{"tag.gpgSign", "true"}}, "gpg.program"), "git tag -m Signed v1"},
        {"tag.forceSignAnnotated", settings({{"tag.forceSignAnnotated", "true"}}, "gpg.program"),
         "git tag -m Signed v1"},
        {"a clean filter the attributes choose", attribute("*.txt filter=agent", "filter.agent.clean"),
         "git add file.txt", false},
        {"a process filter the attributes choose", attribute("*.txt filter=agent", "filter.agent.process"),
         "git add file.txt", false},
        {"a textconv the attributes choose", attribute("*.txt diff=agent", "diff.agent.textconv"), "git diff",
         false},
        {"a diff driver the attributes choose", attribute("*.txt diff=agent", "diff.agent.command"),
         "git diff", false},
        {"diff.external", setting("diff.external"), "git diff"},
        {"an alias", setting("alias.st", "!"), "git st"},
        {"remote.origin.uploadpack", settings({{"remote.origin.url", "."}}, "remote.origin.uploadpack"),
         "git fetch origin"},
    };
    auto folder = shellgit::install(root / "shell-git",
                                    shellgit::program(SandboxGitServer::sandboxWords(launcher), shared));
    auto global = home + "/.gitconfig";
    int index = 0;
    for (bool inHome : {false, true}) {
        for (const auto& test : cases) {
            if (inHome && !test.global)
                continue;
            SCOPED_TRACE(std::string(test.name) + (inHome ? " in the account's ~/.gitconfig" : ""));
            auto repository = shared + "/repositories/repo-" + std::to_string(index);
            std::filesystem::create_directories(repository);
            host.git(repository, {"init", "-q", "-b", "main"});
            host.configure(repository);
            host.commitFile(repository, "file.txt", "one\n", "First");
            // Signing is the account's to ask for, in the pass over its own configuration.
            host.git(repository, {"config", "--unset", "commit.gpgsign"});
            auto marker = shared + "/ran-" + std::to_string(index);
            auto program = shared + "/agent-program-" + std::to_string(index++);
            writeFile(program, "#!/bin/sh\nid -u >> '" + marker + "'\n");
            ::chmod(program.c_str(), 0755);
            std::filesystem::remove(global);
            Configure configure = [&](const std::string& key, const std::string& value) {
                if (inHome)
                    host.git("/", {"config", "--file", global, key, value});
                else
                    host.git(repository, {"config", key, value});
            };
            test.plant(configure, repository, program);
            if (inHome && std::filesystem::exists(global))
                handOver(global);
            writeFile(repository + "/file.txt", "two\n");

            // The program may make git fail; what matters is whose it ran as. The tab's git is found
            // on the tab's PATH, as the shell finds it; a terminal makes git start the pager.
            runner->run({"/usr/bin/script", "-qec", test.command, "/dev/null"}, repository,
                        {{"PATH", folder + ":/usr/bin:/bin"}, {"TERM", "dumb"}});

            ASSERT_TRUE(std::filesystem::exists(marker)) << "the agent's program did not run at all";
            auto ran = readFile(marker);
            EXPECT_EQ(ran, sameLines(ran, std::to_string(sandboxUID)));
        }
    }
    std::filesystem::remove(global);
}

TEST(ShellGit, TheProgramIsReplacedWholeInAPrivateFolderOfThisAccount) {
    testing::TemporaryDirectory folder;
    auto place = folder / "shell-git";
    EXPECT_EQ(shellgit::install(place, "#!/bin/sh\necho one\n"), place);
    ::chmod(place.c_str(), 0755);
    shellgit::install(place, "#!/bin/sh\necho two\n");
    EXPECT_EQ(readFile(place + "/git"), "#!/bin/sh\necho two\n");
    struct stat status {};
    ASSERT_EQ(::stat(place.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((place + "/git").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(place), {}), 1);

    // A link in its place is not followed.
    std::filesystem::create_directories(folder / "elsewhere");
    std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "linked");
    EXPECT_THROW(shellgit::install(folder / "linked", "x"), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere/git"));
}

} // namespace
} // namespace corvanta
