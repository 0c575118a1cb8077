/*
 * Checks how GitClient turns a list of git words into a process run and how it reads the result.
 * Words pass the network probe if the command needs it, get the fixed prefix, go to the runner,
 * and come back through checked, status, quiet or lenient, which differ in how they report
 * failure. Some tests run real git in a sandbox; others script the runner's answer to reach
 * results that are hard to provoke. The installed git version is state shared by the whole
 * process, so the test that scripts it has to reset it.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

TEST(GitClientRun, EveryCommandGetsTheFixedPrefix) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("r");
    RecordedClient recorded;
    recorded.client.isDirty(repository.path);
    auto commands = recorded.runner->commands();
    ASSERT_EQ(commands.size(), 1u);
    // The seven fixed overrides, then the program settings at their defaults (the sandbox's global
    // configuration names none) and the credential helpers cleared.
    const char* askPass = getenv("SSH_ASKPASS");
    // The whole list is compared, so order counts: git accepts -c only before the subcommand. An
    // unset SSH_ASKPASS gives a null pointer, which must not reach std::string, so it becomes an
    // empty core.askPass. The empty credential.helper resets the list of helpers that git has
    // gathered from configuration.
    std::vector<std::string> expected{"git", "--no-optional-locks",
                                      "-c",  "core.fsmonitor=",
                                      "-c",  "core.sshCommand=/usr/bin/ssh",
                                      "-c",  "core.hooksPath=/dev/null",
                                      "-c",  "core.pager=cat",
                                      "-c",  "protocol.ext.allow=never",
                                      "-c",  "diff.mnemonicPrefix=false",
                                      "-c",  "diff.noprefix=false",
                                      "-c",  "gpg.program=gpg",
                                      "-c",  "gpg.x509.program=gpgsm",
                                      "-c",  "gpg.ssh.program=ssh-keygen",
                                      "-c",  std::string("core.askPass=") + (askPass ? askPass : ""),
                                      "-c",  "core.editor=:",
                                      "-c",  "sequence.editor=:",
                                      "-c",  "credential.helper="};
    // Then the settings that keep git's output plain, and the command.
    expected.insert(expected.end(), GitClient::pinnedSettings().begin(), GitClient::pinnedSettings().end());
    expected.insert(expected.end(), {"status", "--porcelain", "--no-renames", "--ignore-submodules=dirty"});
    EXPECT_EQ(commands[0], expected);
}

// The probe counts its calls, which shows that the client asks once for each of the five network
// commands and does not keep the answer. The empty recorder shows that the refusal comes before a
// process is started.
TEST(GitClientRun, OfflineRefusesNetworkCommandsOnlyAndStartsNothing) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("r");
    auto runner = std::make_shared<RecordingRunner>();
    std::atomic<int> probes = 0;
    GitClient client(runner, [&] {
        ++probes;
        return false;
    });
    for (std::string word : {"fetch", "push", "pull", "clone", "ls-remote"}) {
        try {
            client.git({word, "origin"}, repository.path);
            FAIL() << word << " ran while offline";
        } catch (const OfflineError& error) {
            EXPECT_EQ(error.operation(), "git " + word);
            EXPECT_EQ(std::string(error.what()),
                      "git " + word + " needs the network, and there is no route to the network right now.");
        }
    }
    EXPECT_TRUE(runner->commands().empty());
    EXPECT_EQ(probes, 5);
    // Other commands neither ask the probe nor fail for being offline.
    EXPECT_FALSE(client.isDirty(repository.path));
    EXPECT_EQ(runner->commands().size(), 1u);
    EXPECT_EQ(probes, 5);
}

// No probe is passed, so the client uses its own. The remote is a folder on disk, so the fetch
// works without a network and a failure would point at the default probe.
TEST(GitClientRun, DefaultProbeLetsNetworkCommandsRunBeforeAnyNetworkReport) {
    GitSandbox sandbox;
    auto remote = sandbox.makeBareRemote("remote.git");
    auto repository = sandbox.makeRepository("r");
    sandbox.git(repository.path, {"remote", "add", "origin", remote});
    GitClient client(std::make_shared<FoundationProcessRunner>());
    EXPECT_TRUE(client.git({"fetch", "origin"}, repository.path).succeeded());
}

// The sandbox's top folder is not itself a repository, so git stops with 128, its status for fatal
// errors. The error names the words the caller passed, without the -c settings that would bury
// them.
TEST(GitClientRun, CheckedFailureNamesTheCommandWithoutThePrefix) {
    GitSandbox sandbox;
    RecordedClient recorded;
    try {
        recorded.client.checked({"worktree", "prune"}, sandbox.folder().string());
        FAIL() << "pruning outside a repository succeeded";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git worktree prune");
        EXPECT_EQ(error.result.status, 128);
        EXPECT_EQ(std::string(error.what()),
                  "`git worktree prune` failed (128): " + error.result.standardError);
        EXPECT_NE(error.result.standardError.find("not a git repository"), std::string::npos);
    }
}

// Success needs status 0 and complete output: the third case exits with 0, but its output was cut,
// so status, quiet and checked treat it as a failure. Text on standard error does not make a run
// fail. lenient returns whatever standard output holds, even after a failure.
TEST(GitClientRun, WaysOfReadingARun) {
    struct Case {
        const char* name;
        ProcessResult result;
        bool status;
        std::optional<std::string> quiet;
        std::string lenient;
    };
    const Case cases[] = {
        {"success with progress on stderr", {0, "out\n", "hint: something\n", false}, true, "out\n", "out\n"},
        {"failure", {1, "partial\n", "fatal: no\n", false}, false, std::nullopt, "partial\n"},
        {"output cut", {0, "cut", "", true}, false, std::nullopt, "cut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GitClient client(std::make_shared<ScriptedRunner>([&](const auto&) { return c.result; }),
                         [] { return true; });
        EXPECT_EQ(client.status({"status"}, "/"), c.status);
        EXPECT_EQ(client.quiet({"status"}, "/"), c.quiet);
        EXPECT_EQ(client.lenient({"status"}, "/"), c.lenient);
        if (c.status)
            EXPECT_EQ(client.checked({"status"}, "/"), c.result.standardOutput);
        else
            EXPECT_THROW(client.checked({"status"}, "/"), CommandError);
    }
}

// Two failures are mixed here. "status" needs no network, so it reaches the runner, which throws
// as if git could not be started; "fetch" is stopped by the probe before that. checked lets both
// through with their own types, while the other three turn them into false, nullopt or an empty
// string.
TEST(GitClientRun, ErrorsOfTheRunReadAsEmptyAnswers) {
    GitClient offline(std::make_shared<ScriptedRunner>([](const auto&) -> ProcessResult {
                          throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
                      }),
                      [] { return false; });
    EXPECT_FALSE(offline.status({"status"}, "/"));
    EXPECT_EQ(offline.quiet({"fetch"}, "/"), std::nullopt);
    EXPECT_EQ(offline.lenient({"status"}, "/"), "");
    EXPECT_THROW(offline.checked({"fetch"}, "/"), OfflineError);
    EXPECT_THROW(offline.checked({"status"}, "/"), std::system_error);
}

// git commit reports an empty commit on standard output, so with an empty standard error the
// message has to fall back to that or it would give no reason.
TEST(GitClientRun, FailureWithoutStandardErrorShowsStandardOutput) {
    GitClient client(std::make_shared<ScriptedRunner>([](const auto&) {
                         return ProcessResult{1, "nothing to commit\n", "", false};
                     }),
                     [] { return true; });
    try {
        client.checked({"commit", "-m", "x"}, "/");
        FAIL();
    } catch (const CommandError& error) {
        EXPECT_EQ(std::string(error.what()), "`git commit -m x` failed (1): nothing to commit\n");
    }
}

TEST(GitClientRun, TextRules) {
    // lines drops empty lines but keeps spaces inside a line, as in "b "; trimmed strips both ends
    // and leaves the inner space.
    EXPECT_EQ(GitClient::lines("a\n\nb \n"), (std::vector<std::string>{"a", "b "}));
    EXPECT_EQ(GitClient::lines(""), std::vector<std::string>{});
    EXPECT_EQ(GitClient::trimmed(" \t x y \n\n"), "x y");
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // The whole text has to be a decimal number with at most one sign. 9223372036854775808 is one
    // above INT64_MAX and gives nullopt instead of wrapping or being clamped.
    const Case integers[] = {
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1 2", std::nullopt},
        {" 1", std::nullopt},
        {"1a", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : integers)
        EXPECT_EQ(GitClient::integer(c.text), c.value) << c.text;
}

// The copies share one runner, which is why it ends up with eight commands. Odd indexes read the
// repository whose last commit has the fixed date, even ones the other, so an answer delivered to
// the wrong thread shows up as a mismatch.
TEST(GitClientRun, CopiesRunConcurrentlyWithoutInterfering) {
    GitSandbox sandbox;
    auto first = sandbox.makeRepository("a");
    auto second = sandbox.makeRepository("b");
    sandbox.commitFile(second.path, "more", "x", "Second", 1'700'000'000);
    RecordedClient recorded;
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int index = 0; index < 8; ++index) {
        GitClient copy = recorded.client;
        auto repository = index % 2 == 0 ? first : second;
        threads.emplace_back([copy, repository, index, &wrong] {
            auto date = copy.lastCommitDate(repository.path);
            // Index 3 expects the fixed date and index 2 expects a different one; a thread counts
            // as wrong when expectation and answer disagree.
            if ((index % 2 == 1) != (date == 1'700'000'000))
                ++wrong;
        });
    }
    // Joined before the counts are read, and before the sandbox's folders go away under a running
    // git.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(recorded.runner->commands().size(), 8u);
}

TEST(GitClientRun, InstalledVersionIsReadOnceAndDecidesTheAheadBehindField) {
    GitClient::forgetInstalledVersion();
    struct Case {
        const char* output;
        bool knows;
    };
    const Case cases[] = {
        {"git version 2.39.5\n", false},
        {"git version 2.41.0\n", true},
        {"git version 2.45.2 (Apple Git-154)\n", true},
        {"git version 3.0.0\n", true},
    };
    for (const auto& c : cases) {
        // The version is kept across clients, so without this each case would see the answer of
        // the one before.
        GitClient::forgetInstalledVersion();
        auto runner = std::make_shared<ScriptedRunner>([&](const auto&) { return succeeded(c.output); });
        GitClient client(runner, [] { return true; });
        EXPECT_EQ(client.knowsAheadBehindField(), c.knows) << c.output;
        // The second call has to be answered from the kept version: the runner must still have
        // seen one command.
        EXPECT_EQ(client.knowsAheadBehindField(), c.knows) << c.output;
        ASSERT_EQ(runner->seen().size(), 1u);
        EXPECT_EQ(runner->seen()[0], std::vector<std::string>{"version"});
    }
    // Leaves no scripted version behind for later tests in the same process.
    GitClient::forgetInstalledVersion();
}

} // namespace
