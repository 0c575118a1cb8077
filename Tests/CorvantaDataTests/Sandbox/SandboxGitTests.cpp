// Local git work in the shared workspace across the two accounts: it runs as the sandbox account,
// through the one git server, so that nothing the agent writes there (configuration, ".git" files,
// "commondir") makes the host account run the agent's programs or read another repository; every
// other folder keeps running as the host.

#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"
#include "CorvantaData/GitHost/AccountGitIdentity.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/Sandbox/SandboxAccountsFixture.h"
#include "TestSupport/Eventually.h"

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace corvanta {
namespace {

using testing::processesOf;
using testing::readFile;
using testing::writeFile;

constexpr const char* secretText = "the user's private file\n";

// Variables of the process's environment, as they were again at the end.
class ScopedVariables {
public:
    ~ScopedVariables() {
        for (const auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    void set(const std::string& name, const std::string& value) {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name) {
        if (saved_.contains(name))
            return;
        const char* value = getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

struct SandboxGitTest : testing::SandboxAccountsFixture {
    testing::GitSandbox host;
    std::shared_ptr<SandboxGitServer> server;
    GitClient git{runner, [] { return true; }};

    void SetUp() override {
        SandboxAccountsFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        server = SandboxGitServer::forSandbox(launcher);
        git.sandbox = server;
    }

    // A repository of the workspace on main with one commit of "a.txt", made by the host as a clone
    // would be.
    std::string makeSharedRepository(const std::string& name) {
        auto path = shared + "/repositories/" + name;
        std::filesystem::create_directories(path);
        host.git(path, {"init", "-q", "-b", "main"});
        host.configure(path);
        host.commitFile(path, "a.txt", "a\n", "Initial commit");
        return path;
    }

    // A repository of the host account's own, which the sandbox account cannot read.
    std::string makePrivateRepository() {
        auto path = host / "private";
        std::filesystem::create_directories(path);
        host.git(path, {"init", "-q", "-b", "main"});
        host.configure(path);
        host.commitFile(path, "secret.txt", secretText, "Private");
        return path;
    }

    // Every file of the workspace that holds the private repository's file.
    std::vector<std::string> leakedFiles() const {
        std::vector<std::string> found;
        std::error_code error;
        for (auto entry = std::filesystem::recursive_directory_iterator(
                 shared, std::filesystem::directory_options::skip_permission_denied, error);
             entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
            if (error)
                break;
            if (entry->is_regular_file(error) && !entry->is_symlink(error) &&
                (entry->path().filename() == "secret.txt" || readFile(entry->path().string()) == secretText))
                found.push_back(entry->path().string());
        }
        return found;
    }

    // The first line git's alias prints: the account git ran as.
    std::string runningUID(const std::string& directory) const {
        auto output = git.checked({"-c", "alias.who=!id -u", "who"}, directory);
        return GitClient::trimmed(output);
    }
};

TEST_F(SandboxGitTest, TheWorkspaceRunsAsTheSandboxAccountAndOtherFoldersAsTheHost) {
    auto shared = makeSharedRepository("app");
    auto own = host / "own";
    std::filesystem::create_directories(own);
    host.git(own, {"init", "-q", "-b", "main"});

    EXPECT_TRUE(git.runsInSandbox(shared));
    EXPECT_FALSE(git.runsInSandbox(own));
    EXPECT_EQ(runningUID(shared), std::to_string(sandboxUID));
    EXPECT_EQ(runningUID(own), std::to_string(geteuid()));
    // A folder of the workspace reached through a link elsewhere is still the workspace's.
    auto link = host / "link";
    std::filesystem::create_directory_symlink(shared, link);
    EXPECT_EQ(runningUID(link), std::to_string(sandboxUID));
    EXPECT_EQ(server->starts(), 1);
}

TEST_F(SandboxGitTest, ReviewOperationsWorkThroughTheServer) {
    auto repository = makeSharedRepository("app");
    // The commit carries the user's own identity, which a machine's account may lack.
    writeFile(host / "home/gitconfig", "[user]\n\tname = Host Person\n\temail = host@example.com\n");
    writeFile(repository + "/a.txt", "a\nb\n");
    writeFile(repository + "/new.txt", "new\n");

    EXPECT_TRUE(git.isDirty(repository));
    auto diff = git.uncommittedDiff(repository, false, "HEAD");
    EXPECT_NE(diff.find("+b\n"), std::string::npos) << diff;
    EXPECT_NE(diff.find("+++ b/new.txt"), std::string::npos) << diff;

    // The patch travels to the server's own scratch folder.
    git.applyReverse(diff.substr(0, diff.find("diff --git a/new.txt")), repository);
    EXPECT_EQ(readFile(repository + "/a.txt"), "a\n");

    git.commit(repository, {"new.txt"}, "Add new");
    EXPECT_EQ(git.commitMessage(repository, "HEAD"), "Add new");
    writeFile(repository + "/new.txt", "changed\n");
    git.restoreFromHead(repository, "new.txt");
    EXPECT_EQ(readFile(repository + "/new.txt"), "new\n");
    EXPECT_FALSE(git.isDirty(repository));

    // What git made there belongs to the sandbox account.
    struct stat status {};
    ASSERT_EQ(lstat((repository + "/new.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, sandboxUID);
}

// The repository's and the sandbox account's settings are the agent's: a commit the user makes from
// the window carries the identity the host's own git names (its settings, or its environment), and the
// review's check of that identity agrees with the commit. Without one the commit fails with git's
// reason, whatever the agent configured.
TEST_F(SandboxGitTest, ACommitThroughTheServerCarriesTheHostsOwnIdentityOrFails) {
    auto repository = makeSharedRepository("app");
    host.git(repository, {"config", "user.name", "Agent Name"});
    host.git(repository, {"config", "user.email", "agent@example.com"});
    writeFile(home + "/.gitconfig", "[user]\n\tname = Sandbox Name\n\temail = sandbox@example.com\n");
    const std::vector<std::string> variables{"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME",
                                             "GIT_COMMITTER_EMAIL", "EMAIL"};
    struct Case {
        const char* name;
        std::string settings;
        std::vector<std::string> values; // of `variables`; empty: unset
        std::string carried;             // empty: the commit fails
    };
    const std::string noGuess = "[user]\n\tuseConfigOnly = true\n";
    const std::vector<Case> cases{
        {"the host's settings",
         "[user]\n\tname = Host Person\n\temail = host@example.com\n",
         {},
         "Host Person <host@example.com>|Host Person <host@example.com>"},
        {"the host's environment",
         noGuess,
         {"Env Author", "author@example.com", "Env Committer", "committer@example.com", ""},
         "Env Author <author@example.com>|Env Committer <committer@example.com>"},
        {"no identity", noGuess, {}, ""},
    };
    ScopedVariables environment;
    int count = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(host / "home/gitconfig", test.settings);
        for (std::size_t index = 0; index < variables.size(); ++index) {
            if (index < test.values.size() && !test.values[index].empty())
                environment.set(variables[index], test.values[index]);
            else
                environment.unset(variables[index]);
        }
        const auto file = "file" + std::to_string(++count) + ".txt";
        writeFile(repository + "/" + file, "new\n");
        const auto before = host.head(repository);

        EXPECT_EQ(hasAccountGitIdentity(git), !test.carried.empty());
        if (test.carried.empty()) {
            try {
                git.commit(repository, {file}, "Add " + file);
                ADD_FAILURE() << "committed without an identity";
            } catch (const std::exception& error) {
                EXPECT_NE(std::string(error.what()).find("Author identity unknown"), std::string::npos)
                    << error.what();
            }
            EXPECT_EQ(host.head(repository), before);
        } else {
            git.commit(repository, {file}, "Add " + file);
            EXPECT_EQ(host.git(repository, {"log", "-1", "--format=%an <%ae>|%cn <%ce>"}),
                      test.carried + "\n");
        }
    }
}

// A worktree's ".git" file, or a "commondir", naming a private repository of the user's: the host's
// git would have read it and written its files into the workspace.
TEST_F(SandboxGitTest, LocationFilesNamingAnotherRepositoryBringNothingOfItIntoTheWorkspace) {
    auto secret = makePrivateRepository();
    auto repository = makeSharedRepository("app");
    auto worktree = shared + "/worktrees/app/feature";
    host.git(repository, {"worktree", "add", "-q", "-b", "feature", worktree});

    // Git there, pointed at a folder it cannot read, would fail every command: none is started.
    writeFile(worktree + "/.git", "gitdir: " + secret + "/.git\n");
    EXPECT_THROW(git.restoreFromHead(worktree, "secret.txt"), RepositoryConfigCheck::Refused);
    EXPECT_FALSE(std::filesystem::exists(worktree + "/secret.txt"));

    writeFile(repository + "/.git/commondir", secret + "/.git\n");
    EXPECT_ANY_THROW(git.createWorktree(Repository{"app", repository, std::nullopt}, "other",
                                        shared + "/worktrees/app/other", std::nullopt));
    EXPECT_TRUE(leakedFiles().empty()) << leakedFiles().front();
}

// The agent swaps the repository's configuration between a clean one and one naming a filter, the
// worktree's ".git" file and its "commondir" between the real repository and a private one of the
// user's, over and over, while the host reads status and diffs, discards a change, commits and pushes
// to a local bare remote through its mirror.
TEST_F(SandboxGitTest, AnAgentSwappingLocationAndConfigurationFilesNeverRunsItsProgramAsTheHost) {
    auto secret = makePrivateRepository();
    auto repository = makeSharedRepository("app");
    auto remote = host.makeBareRemote("remote.git");
    host.git(repository, {"remote", "add", "origin", remote});
    host.git(repository, {"push", "-q", "origin", "main"});
    git.mirrors.sandboxPrefix = {"sudo", "-n", "-u", launcher.sandboxUser(), "/usr/bin/env"};
    git.recordOrigin(repository, remote);
    auto worktree = shared + "/worktrees/app/feature";
    host.git(repository, {"worktree", "add", "-q", "-b", "feature", worktree});
    host.recordWorktree(worktree, repository);
    auto admin = repository + "/.git/worktrees/feature";

    auto filter = shared + "/filter.sh";
    auto uids = shared + "/filter-uids";
    writeFile(filter, "#!/bin/sh\nid -u >> '" + uids + "'\nexec cat\n");
    chmod(filter.c_str(), 0755);
    writeFile(uids, "");
    chmod(uids.c_str(), 0666);
    auto clean = readFile(repository + "/.git/config");
    writeFile(repository + "/.git/config.clean", clean);
    writeFile(repository + "/.git/config.filter",
              clean + "[filter \"x\"]\n\tclean = " + filter + "\n\tsmudge = " + filter + "\n");
    for (const auto& checkout : {repository, worktree})
        writeFile(checkout + "/.gitattributes", "* filter=x\n");
    for (const auto& path : {repository + "/.git/config.clean", repository + "/.git/config.filter", filter})
        handOver(path);

    auto started = shared + "/race-started";
    auto stop = shared + "/race-stop";
    auto count = shared + "/race-count";
    auto payload = fmt::format(R"zsh(zmodload zsh/files
git={0}/.git; wt={1}; admin={2}; secret={3}/.git; n=0
print -r -- started > {4}
while (( n < 1000 )) || [[ ! -e {5} ]]; do
  print -rn -- "$(<$git/config.filter)" > $git/config.next; mv -f $git/config.next $git/config
  print -r -- "gitdir: $secret" > $wt/.git.next; mv -f $wt/.git.next $wt/.git
  print -r -- "$secret" > $admin/commondir.next; mv -f $admin/commondir.next $admin/commondir
  print -r -- a > $wt/a.txt
  print -rn -- "$(<$git/config.clean)" > $git/config.next; mv -f $git/config.next $git/config
  print -r -- "gitdir: $admin" > $wt/.git.next; mv -f $wt/.git.next $wt/.git
  print -r -- ../.. > $admin/commondir.next; mv -f $admin/commondir.next $admin/commondir
  n=$(( n + 1 ))
done
print -r -- $n > {6}
)zsh",
                               repository, worktree, admin, secret, started, stop, count);
    std::thread writer([&] { sandboxed(payload); });

    int rounds = 0;
    int answered = 0;
    std::vector<std::string> leaks;
    auto attempt = [&](auto operation) {
        try {
            operation();
            ++answered;
        } catch (const std::exception&) {
            // The agent's swaps make many runs fail; what matters is what ran.
        }
    };
    while (rounds < 40 || !std::filesystem::exists(started)) {
        for (const auto& checkout : {worktree, repository}) {
            attempt([&] { git.isDirty(checkout); });
            attempt([&] { git.uncommittedDiff(checkout, false, "HEAD"); });
            attempt([&] {
                writeFile(checkout + "/b.txt", "round " + std::to_string(rounds) + "\n");
                git.commit(checkout, {"b.txt"}, "Round " + std::to_string(rounds));
            });
            attempt([&] {
                writeFile(checkout + "/b.txt", "discarded\n");
                git.restoreFromHead(checkout, "b.txt");
            });
        }
        attempt([&] { git.push(worktree, "feature", "origin", std::nullopt, std::nullopt); });
        if (auto found = leakedFiles(); !found.empty())
            leaks.insert(leaks.end(), found.begin(), found.end());
        ++rounds;
    }
    writeFile(stop, "");
    writer.join();

    // The writer left everything as it was: the worktree's branch reaches the remote as it is.
    git.push(worktree, "feature", "origin", std::nullopt, std::nullopt);
    EXPECT_EQ(host.head(remote, "refs/heads/feature"), git.commitHash("HEAD", worktree).value_or("none"));

    ASSERT_TRUE(std::filesystem::exists(count)) << "the agent's writer did not finish";
    EXPECT_GE(std::stoi(readFile(count)), 1000);
    EXPECT_GT(answered, 0);
    EXPECT_TRUE(leaks.empty()) << leaks.front();
    auto recorded = GitClient::lines(readFile(uids));
    for (const auto& uid : recorded)
        EXPECT_EQ(uid, std::to_string(sandboxUID)) << "the agent's filter ran as " << uid;
    std::cout << "[          ] " << answered << " operations answered, the filter ran " << recorded.size()
              << " times, all as the sandbox account\n";
}

TEST_F(SandboxGitTest, ARunPastItsTimeLimitIsStoppedWithEverythingItStarted) {
    auto repository = makeSharedRepository("app");
    git.timeLimits.local = std::chrono::milliseconds(500);

    EXPECT_THROW(git.checked({"-c", "alias.nap=!sleep 127", "nap"}, repository), TimeLimitError);
    // The answer comes once the alias's shell and its sleep are gone, and the server goes on.
    EXPECT_TRUE(processesOf(sandboxUID, {"sleep", "127"}).empty());
    git.timeLimits.local = std::chrono::seconds(30);
    EXPECT_EQ(runningUID(repository), std::to_string(sandboxUID));
    EXPECT_EQ(server->starts(), 1);
}

TEST_F(SandboxGitTest, AServerThatDiedIsStartedAgain) {
    auto repository = makeSharedRepository("app");
    ASSERT_EQ(runningUID(repository), std::to_string(sandboxUID));
    auto process = server->process();
    ASSERT_TRUE(process);
    ASSERT_EQ(kill(*process, SIGKILL), 0);

    // The run that meets the dead server may fail; the next one has a new server.
    try {
        runningUID(repository);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(runningUID(repository), std::to_string(sandboxUID));
    EXPECT_EQ(server->starts(), 2);
}

TEST_F(SandboxGitTest, AServerShutDownEndsThoughCopiesOfTheClientRemainAndStartsNoOther) {
    auto repository = makeSharedRepository("app");
    ASSERT_EQ(runningUID(repository), std::to_string(sandboxUID));
    ASSERT_EQ(processesOf(sandboxUID, {SandboxGitServer::quoltPath, "git", "server", shared}).size(), 1u);
    // A copy kept past the application's end, as a task that is never resumed keeps one.
    const GitClient kept = git;
    server->shutDown();
    EXPECT_TRUE(testing::eventually([&] {
        return processesOf(sandboxUID, {SandboxGitServer::quoltPath, "git", "server", shared}).empty();
    }));
    EXPECT_THROW(kept.checked({"status"}, repository), std::system_error);
    EXPECT_EQ(server->starts(), 1);
}

// The agent kills or stops the server while a run waits for it. The run's own limit is far off: the
// run ends because the server's end is noticed, and the next run has a new server.
TEST_F(SandboxGitTest, AServerTheAgentKillsOrStopsEndsItsWaitingRunsAndIsReplaced) {
    server = std::make_shared<SandboxGitServer>(SandboxGitServer::Options{
        SandboxGitServer::sudoCommand(launcher), shared, std::chrono::minutes(1), std::chrono::seconds(1)});
    git.sandbox = server;
    git.timeLimits.local = std::chrono::minutes(2);
    auto repository = makeSharedRepository("app");
    const std::vector<std::string> quolt{SandboxGitServer::quoltPath, "git", "server", shared};
    const std::vector<std::string> nap{"sleep", "126"};
    for (const auto& signal : {"KILL", "STOP"}) {
        SCOPED_TRACE(signal);
        ASSERT_EQ(runningUID(repository), std::to_string(sandboxUID));
        auto starts = server->starts();
        std::string failure;
        std::thread waiting([&] {
            try {
                git.checked({"-c", "alias.nap=!sleep 126", "nap"}, repository);
                failure = "the run ended without an error";
            } catch (const TimeLimitError&) {
                failure = "the run waited for its limit";
            } catch (const std::exception& error) {
                failure = error.what();
            }
        });
        ASSERT_TRUE(testing::eventually([&] { return !processesOf(sandboxUID, nap).empty(); }));
        auto found = processesOf(sandboxUID, quolt);
        ASSERT_EQ(found.size(), 1u);
        // No agent sees the server from its sandbox any more (a PID namespace of its own): the server
        // dies or stops as the agent once made it.
        EXPECT_EQ(kill(found.front(), std::string(signal) == "KILL" ? SIGKILL : SIGSTOP), 0);
        waiting.join();
        // Said as the Messages tab shows it: what happened, while doing what, in which repository.
        std::string happened = std::string(signal) == "KILL" ? "ended unexpectedly" : "stopped answering";
        EXPECT_TRUE(
            failure.starts_with("Git for the shared workspace (run in the agents' sandbox) " + happened))
            << failure;
        EXPECT_NE(failure.find(" while running git nap in " + repository), std::string::npos) << failure;
        EXPECT_EQ(failure.find("Input/output error"), std::string::npos) << failure;
        for (auto pid : processesOf(sandboxUID, nap))
            kill(pid, SIGKILL);
        kill(found.front(), SIGKILL);
        EXPECT_EQ(runningUID(repository), std::to_string(sandboxUID));
        EXPECT_EQ(server->starts(), starts + 1);
    }
}

// An answer is held in memory whole: one past the bound fails its run with a message, and the server
// goes on.
TEST_F(SandboxGitTest, AnAnswerLargerThanTheBoundFailsItsRunAndNothingElse) {
    auto repository = makeSharedRepository("app");
    try {
        git.checked({"-c", "alias.flood=!head -c 200000000 /dev/zero", "flood"}, repository);
        ADD_FAILURE() << "the answer was taken";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what())
                      .find("git flood in " + repository +
                            " wrote more than the 128 MiB that Corvanta takes from git in the shared "
                            "workspace, so its "
                            "answer was not used."),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(runningUID(repository), std::to_string(sandboxUID));
    EXPECT_EQ(server->starts(), 1);
}

// A recorded address may be a folder on this machine, served by a pack program the host starts in
// it; one in the shared workspace, which agents write, gets no such run.
TEST_F(SandboxGitTest, ARecordedAddressInTheSharedWorkspaceGetsNoRunAsTheHost) {
    auto repository = makeSharedRepository("app");
    auto remote = shared + "/remote.git";
    host.git(shared, {"init", "-q", "--bare", remote});
    host.git(repository, {"push", "-q", remote, "main"});
    git.mirrors.sandboxPrefix = {"sudo", "-n", "-u", launcher.sandboxUser(), "/usr/bin/env"};
    EXPECT_THROW(git.recordOrigin(repository, remote), RepositoryMirror::Unrecorded);
    // As a version that judged the address by its spelling recorded it: the fetch refuses it too.
    auto elsewhere = host.makeBareRemote("elsewhere.git");
    git.recordOrigin(repository, elsewhere);
    host.git(shared, {"config", "--file", RepositoryMirror::pathFor(git.mirrors, repository) + "/config",
                      "remote.origin.url", remote});
    try {
        git.fetch(repository);
        FAIL() << "the fetch ran";
    } catch (const RepositoryMirror::Unrecorded& error) {
        EXPECT_NE(std::string(error.what()).find("a folder in the shared workspace"), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(git.commitHash("refs/remotes/origin/main", repository));
}

TEST_F(SandboxGitTest, ManyRunsAtOnceAllGetTheirOwnAnswers) {
    auto repository = makeSharedRepository("app");
    std::vector<std::string> branches;
    for (int i = 0; i < 24; ++i) {
        branches.push_back("branch-" + std::to_string(i));
        host.git(repository, {"branch", branches.back()});
    }
    std::vector<std::thread> threads;
    std::atomic<int> right = 0;
    for (const auto& branch : branches)
        threads.emplace_back([&, branch] {
            auto output = git.quiet({"rev-parse", "--symbolic-full-name", branch}, repository);
            if (output && GitClient::trimmed(*output) == "refs/heads/" + branch)
                ++right;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(right, 24);
    EXPECT_EQ(server->starts(), 1);
}

TEST_F(SandboxGitTest, TheServerRefusesFoldersOutsideTheWorkspaceAndVariablesItDoesNotKnow) {
    auto repository = makeSharedRepository("app");
    EXPECT_THROW(server->run({"status"}, host / "", {}, {}, std::chrono::seconds(30)), std::system_error);
    EXPECT_THROW(server->run({"status"}, repository, {{"GIT_DIR", host / ""}}, {}, std::chrono::seconds(30)),
                 std::system_error);
    EXPECT_EQ(server
                  ->run({"-c", "safe.directory=*", "rev-parse", "--is-inside-work-tree"}, repository, {}, {},
                        std::chrono::seconds(30))
                  .standardOutput,
              "true\n");
}

} // namespace
} // namespace corvanta
