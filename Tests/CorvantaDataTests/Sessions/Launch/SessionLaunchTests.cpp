/*
 * Checks how a prompt becomes a running agent session, using real git repositories and small shell
 * scripts in place of the agents' command line tools. The fixture wires a SessionLaunch whose
 * hooks append to `steps`, so a test can compare a whole launch, or its last step before a
 * failure, with an expected order. What a launch leaves behind is read back from the metadata
 * store and from git. Tests steer a launch through fixture fields, which the hooks read at the
 * moment they are called, so a field may change between two launches of one test.
 */
#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/Launch/SessionLaunch.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"
#include "TestSupport/Eventually.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::readFile;
using testing::writeFile;

// Gives the same answer to whatever it is asked and reports itself available, so a test decides
// exactly which text the branch name is made from.
class ScriptedModel : public LanguageModel {
public:
    explicit ScriptedModel(std::string answer) : answer_(std::move(answer)) {}
    bool isAvailable() const override { return true; }
    std::string respond(const std::string&, const std::string&) const override { return answer_; }

private:
    std::string answer_;
};

// A clone of a bare remote in the shared workspace, and a launch whose terminal-server side and
// checks are recorded in one list with its narration, so that their order shows.
struct LaunchTest : ::testing::Test {
    testing::SessionFixture fixture;
    // Refers into `fixture`, so it has to be declared after it; `remote` and `tools` below are
    // built through it in turn.
    testing::GitSandbox& sandbox = fixture.sandbox;
    std::string remote = sandbox.makeBareRemote("remote.git");
    Repository clone;
    std::string tools = sandbox / "tools";
    std::vector<std::string> steps;
    // How the wait for the agent's interface ends, and what the survival watch then says.
    SessionReadiness::Outcome readiness = SessionReadiness::Outcome::ready;
    bool survives = false;
    // Shared with the WorktreeCreation inside `launch`, so a setting changed in a test body still
    // takes effect although `launch` was built earlier.
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // Runs right after a line is recorded and before the launch goes on, which lets a test hold
    // the launch at a chosen step.
    std::function<void(const std::string&)> onProgress = [](const std::string&) {};
    // Must stay above `launch`: members are initialised in declaration order, and the initialiser
    // of `launch` hands this reporter to WorktreeCreation. The constructor gives the same reporter
    // to the launch itself, so both narrate into one list.
    LaunchReporter progress = [this](const std::string& line) {
        steps.push_back(line);
        onProgress(line);
    };
    SessionLaunch launch{fixture.git,
                         fixture.store,
                         {},
                         WorktreeCreation{fixture.git, fixture.store, fixture.paths, defaults, progress},
                         AgentVersionProbe{std::make_shared<FoundationProcessRunner>(sandbox / "output"),
                                           [](auto&&...) { return std::vector<std::string>{"true"}; },
                                           fixture.paths.sharedWorkspace,
                                           {tools}}};

    // Builds the remote's history first: a seed repository pushes `main` to the bare remote, and
    // the clone is then taken from there. Cloning before the push would give a repository without
    // commits, and no worktree could branch off it.
    LaunchTest() {
        auto seed = sandbox.makeRepository("seed");
        sandbox.git(seed.path, {"remote", "add", "origin", remote});
        sandbox.git(seed.path, {"push", "-q", "origin", "main"});
        clone = sandbox.cloneRepository(remote, "shared/repositories/app");
        clone.name = "app";
        // Its origin as the user recorded it: a launch fetches only through the host's record.
        sandbox.record(clone.path);
        std::filesystem::create_directories(tools);

        launch.progress = progress;
        // Any kind other than Codex gets the Claude runner, so a new kind would need its own
        // branch here before its command could be tested.
        launch.runner = [](AgentKind kind) -> std::shared_ptr<const AgentRunner> {
            if (kind == AgentKind::codexCLI)
                return std::make_shared<CodexRunner>();
            return std::make_shared<ClaudeCodeRunner>();
        };
        // The slash after the workspace path matters: without it, a sibling folder whose name
        // merely begins with the workspace's name would pass as inside.
        launch.requireSandboxWorkspace = [this](const std::string& path) {
            if (!path.starts_with(fixture.paths.sharedWorkspace + "/"))
                throw SessionServiceError("outside " + path);
        };
        // The returned path is what the launch puts into the agent's command, so the tests rebuild
        // the expected command from the same `sandbox / (name + ".md")`.
        launch.writePrompt = [this](const std::string& prompt, const std::string& name) {
            auto path = sandbox / (name + ".md");
            writeFile(path, prompt);
            steps.push_back("write " + name);
            return path;
        };
        launch.rememberTerminalScheme = [this](const std::string& path) {
            steps.push_back("scheme " + path);
        };
        launch.killSession = [this](const std::string& name) { steps.push_back("kill " + name); };
        launch.newSession = [this](const std::string& name, const std::string& directory,
                                   const std::string& command) {
            steps.push_back("new " + name + " in " + directory + ": " + command);
        };
        // Answers at once with the outcome the test chose, so no launch in these tests really
        // waits for an interface.
        launch.awaitReady = [this](const std::string& name) {
            steps.push_back("ready " + name);
            return readiness;
        };
        launch.isRunning = [this](const std::string& name) {
            steps.push_back("watch " + name);
            return survives;
        };
        // A fixed clock lets `seenAt` be compared exactly.
        launch.now = [] { return Date::fromSeconds(1'800'000'000); };
    }

    // Puts an executable shell script into the folder the version probe looks in. A second call
    // with the same name replaces the first script.
    void tool(const std::string& name, const std::string& body) {
        auto path = tools + "/" + name;
        writeFile(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
    }
    // Only composes the path and creates nothing. The `app` folder is the clone's name.
    std::string worktree(const std::string& branch) const {
        return fixture.paths.sharedWorkspace + "/worktrees/app/" + branch;
    }
};

// Follows one complete launch: the branch name, each step in order, and what is stored afterwards.
TEST_F(LaunchTest, ANewSessionRunsItsStepsInOrderAndRecordsItself) {
    tool("claude", "echo '2.1.3 (Claude Code)'\n");
    // With the plain name and its `-2` form both taken, the launch has to move on to `-3`.
    sandbox.git(clone.path, {"branch", "fix_the_login_page_crash"});
    sandbox.git(clone.path, {"branch", "fix_the_login_page_crash-2"});
    auto path = worktree("fix_the_login_page_crash-3");
    auto name = std::string("corvanta--app--fix-the-login-page-crash-3--claude");
    // The path is listed twice, so the check at the end shows that a launch removes each copy of
    // its own path and leaves the other entry alone.
    fixture.store.updatePersisting([&](AppMetadata& record) {
        record.intentionallyClosed = {path, "/elsewhere", path};
    });

    // Only the first 40 characters name the branch.
    auto prompt = "Fix the login-page crash " + std::string(15, '!') + " It happens with an empty password.";
    // "Fix the login-page crash " is 25 characters and the 15 exclamation marks fill it up to 40,
    // so the sentence about the password falls outside the cut. The marks leave no trace in the
    // name, and the session name writes the branch's underscores as hyphens.
    EXPECT_EQ(launch.createSession(clone, prompt, AgentKind::claudeCode, {"opus", "high"}, std::nullopt),
              name);

    auto arguments = ClaudeCodeRunner().optionArguments("opus", "high");
    // The order carries rules. The prompt file exists before the command that reads it, the old
    // session is closed before one of the same name is opened, and the session is recorded before
    // the wait for its interface, so a launch that fails during that wait is still on record.
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "Naming the branch from the prompt, and asking the CLI its version beside it",
                         "Creating the worktree for `fix_the_login_page_crash-3`",
                         "Fetching repository remotes",
                         "Running `git worktree add " + path + "`",
                         "Worktree ready at `" + path + "`",
                         "Writing the prompt file",
                         "write " + name,
                         "scheme " + path,
                         "Closing any previous session",
                         "kill " + name,
                         "new " + name + " in " + path + ": " +
                             ClaudeCodeRunner().launchCommand(arguments, sandbox / (name + ".md")),
                         "Recording the session `" + name + "`",
                         "ready " + name,
                     }));
    // Asks git in the new folder itself, so the branch is known to be checked out there and not
    // merely named in the narration.
    EXPECT_EQ(sandbox.git(path, {"branch", "--show-current"}), "fix_the_login_page_crash-3\n");
    auto record = fixture.store.load();
    EXPECT_EQ(record.prompts.at(name), prompt);
    EXPECT_EQ(record.arguments.at(name), arguments);
    EXPECT_EQ(record.agentVersions.at(name), "2.1.3");
    EXPECT_EQ(record.seenAt.at(path), Date::fromSeconds(1'800'000'000));
    EXPECT_EQ(record.sessionsByWorktree.at(path), name);
    EXPECT_EQ(record.intentionallyClosed, std::vector<std::string>{"/elsewhere"});
}

// Calls `start` directly with a slot, skipping branch naming and worktree creation, to show which
// source of the version wins.
TEST_F(LaunchTest, TheVersionIsRecordedFromTheProbeOrAskedOnlyWhenNoneIsRecorded) {
    WorktreeSlot slot{clone, "topic", worktree("topic")};
    auto name = std::string("corvanta--app--topic--claude");
    struct Case {
        std::optional<std::string> probed;
        std::optional<std::string> recorded;
        bool hostTool;
        std::optional<std::string> after;
        bool asks;
    };
    // A probed 3.0.0 replaces the recorded 1.0.0. Without a probe the recorded 1.0.0 stays,
    // although the tool would say 2.1.3. With neither, the tool is asked and 2.1.3 is stored; if
    // the tool is missing too, the question is still narrated but nothing is stored and the launch
    // goes through.
    for (const auto& c :
         {Case{"3.0.0", "1.0.0", false, "3.0.0", false}, Case{std::nullopt, "1.0.0", true, "1.0.0", false},
          Case{std::nullopt, std::nullopt, true, "2.1.3", true},
          Case{std::nullopt, std::nullopt, false, std::nullopt, true}}) {
        std::filesystem::remove(tools + "/claude");
        if (c.hostTool)
            tool("claude", "echo '2.1.3 (Claude Code)'\n");
        // The store outlives each round, so the version left by the round before has to be erased
        // before this case's own is set.
        fixture.store.updatePersisting([&](AppMetadata& record) {
            record.agentVersions.erase(name);
            if (c.recorded)
                record.agentVersions[name] = *c.recorded;
        });
        steps.clear();
        launch.start("p", AgentKind::claudeCode, {}, slot, c.probed);
        auto record = fixture.store.load();
        EXPECT_EQ(record.agentVersions.contains(name) ? std::optional(record.agentVersions.at(name))
                                                      : std::nullopt,
                  c.after);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "Asking the agent's CLI its version"),
                  c.asks ? 1 : 0);
    }
}

// The launch runs the version probe while it creates the worktree. When the creation throws, the
// probe must have ended before the exception reaches the caller.
TEST_F(LaunchTest, AFailedWorktreeCreationStopsTheProbeAndLeavesNothing) {
    // The probe hangs until stopped; its process id shows whether it still runs.
    auto pidFile = sandbox / "probe.pid";
    // The id is written to a `.part` file and then renamed, so the file never appears half
    // written. `exec` replaces the shell with `sleep` under the same process id, so the recorded
    // id is that of the process that hangs.
    tool("codex",
         "echo $$ > " + pidFile + ".part && mv " + pidFile + ".part " + pidFile + "\nexec sleep 60\n");
    // Holds the launch until the probe has written its id. Otherwise the creation could fail
    // before the probe had started, and the test would prove nothing about stopping it.
    onProgress = [&](const std::string& line) {
        if (line.starts_with("Creating the worktree")) {
            EXPECT_TRUE(testing::eventually([&] { return std::filesystem::exists(pidFile); }));
        }
    };
    EXPECT_THROW(launch.createSession(clone, "Add a thing", AgentKind::codexCLI, {}, "gone"),
                 SessionServiceError);

    auto pid = std::stoi(readFile(pidFile));
    // Signal 0 delivers nothing and only tests whether the process exists. A child that has ended
    // but has not been waited for still counts as existing, so this also requires that the probe
    // was reaped.
    EXPECT_NE(kill(pid, 0), 0) << "the probe child still runs";
    // The fetch is the last line, so the failure came before `git worktree add` was narrated.
    EXPECT_EQ(steps.back(), "Fetching repository remotes");
    auto record = fixture.store.load();
    EXPECT_TRUE(record.prompts.empty());
    EXPECT_TRUE(record.sessionsByWorktree.empty());
    EXPECT_TRUE(record.agentVersions.empty());
}

// The location is checked after the worktree is made: the folder exists on disk at the end, while
// no prompt was written and no session opened.
TEST_F(LaunchTest, AWorktreeOutsideTheSharedWorkspaceStopsBeforeThePromptIsWritten) {
    defaults->set("worktreesDirectory", sandbox / "outside");
    EXPECT_THROW(launch.createSession(clone, "Tidy up", AgentKind::claudeCode, {}, std::nullopt),
                 SessionServiceError);
    EXPECT_TRUE(std::filesystem::exists(sandbox / "outside/app/tidy_up"));
    EXPECT_EQ(steps.back(), "Worktree ready at `" + sandbox / "outside/app/tidy_up" + "`");
    EXPECT_TRUE(fixture.store.load().prompts.empty());
}

// Covers both ways in, `createSession` and a direct `start`, and then shows that a refusal leaves
// nothing in the way of a later launch.
TEST_F(LaunchTest, AMissingSandboxEndsEveryLaunchOnceBeforeAnythingIsMade) {
    const std::string message = "The sandbox is not set up: there is no user `sandvault-tester`.";
    int asked = 0;
    launch.sandboxProblem = [&]() -> std::optional<std::string> {
        ++asked;
        return message;
    };
    // A launch that returns normally is reported as a failure, and an exception of another type is
    // not caught here, so it fails the test as well.
    auto expectRefusal = [&](auto&& launching) {
        try {
            launching();
            ADD_FAILURE() << "the launch went on";
        } catch (const SessionServiceError& error) {
            EXPECT_EQ(error.message(), message);
        }
    };
    expectRefusal([&] { launch.createSession(clone, "Fix it", AgentKind::claudeCode, {}, std::nullopt); });
    // The problem is looked up a single time for the whole launch, however many stages it passes
    // through.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(std::filesystem::exists(worktree("fix_it")));
    EXPECT_EQ(sandbox.git(clone.path, {"branch", "--list", "fix_it"}), "");

    // Made with git directly, because `start` expects a worktree that is already there and the
    // launch cannot create one while it is being refused.
    auto path = worktree("existing");
    sandbox.git(clone.path, {"worktree", "add", "-q", "-b", "existing", path});
    expectRefusal([&] {
        launch.start("Go", AgentKind::codexCLI, {}, WorktreeSlot{clone, "existing", path}, std::nullopt);
    });
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(fixture.store.load().sessionsByWorktree.empty());

    // Once it is set up, the same launch runs.
    launch.sandboxProblem = [] { return std::optional<std::string>(); };
    // The name has no `-2`, which confirms that the refused attempt with the same prompt left no
    // branch behind.
    EXPECT_EQ(launch.createSession(clone, "Fix it", AgentKind::claudeCode, {}, std::nullopt),
              "corvanta--app--fix-it--claude");
}

// `launchAgent` takes an existing worktree, so the branch and worktree steps of a new session are
// absent.
TEST_F(LaunchTest, LaunchingIntoAWorktreeClosesItsSessionFirstAndUsesItAsItIs) {
    Worktree inside{"app", clone.path, "feature/x", worktree("feature-x")};
    auto name = launch.launchAgent(inside, "Go on", AgentKind::codexCLI, {});
    EXPECT_EQ(name, "corvanta--app--feature-x--codex");
    EXPECT_EQ(steps.front(), "kill " + name);
    // Closed once on entry, before any narration, and once more at the usual step just before the
    // new session opens. The second finds whatever may have appeared in between.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "kill " + name), 2);
    EXPECT_EQ(fixture.store.load().sessionsByWorktree.at(inside.path), name);
    // Nothing was fetched or created.
    EXPECT_EQ(std::find(steps.begin(), steps.end(), "Fetching repository remotes"), steps.end());

    steps.clear();
    // An empty branch becomes `unnamed` in the session name. The path lies outside the workspace,
    // and the refusal comes after the first close, so the earlier session is gone even though no
    // new one starts.
    Worktree outside{"app", clone.path, "", sandbox / "elsewhere"};
    EXPECT_THROW(launch.launchAgent(outside, "Go on", AgentKind::claudeCode, {}), SessionServiceError);
    EXPECT_EQ(steps, std::vector<std::string>{"kill corvanta--app--unnamed--claude"});
}

// An outcome that suggests the agent ended is not believed by itself: the survival watch decides.
TEST_F(LaunchTest, AnAgentGoneAsSoonAsItStartedFailsTheLaunchNamingItsCommand) {
    using Outcome = SessionReadiness::Outcome;
    struct Case {
        Outcome readiness;
        bool survives;
        bool watched;
        bool fails;
    };
    Worktree inside{"app", clone.path, "feature/x", worktree("feature-x")};
    const std::string name = "corvanta--app--feature-x--claude";
    // `ready` and `undecided` succeed without a watch, even with `survives` false. `shellBack` and
    // `paneGone` are watched once, and the launch fails if the watch finds nothing running.
    for (const auto& c : {
             Case{Outcome::ready, false, false, false},
             Case{Outcome::undecided, false, false, false},
             Case{Outcome::shellBack, false, true, true},
             // The shell was caught between two programs: the agent runs after all.
             Case{Outcome::shellBack, true, true, false},
             Case{Outcome::paneGone, false, true, true},
         }) {
        SCOPED_TRACE(static_cast<int>(c.readiness));
        steps.clear();
        readiness = c.readiness;
        survives = c.survives;
        std::optional<CommandError> failure;
        try {
            EXPECT_EQ(launch.launchAgent(inside, "Go on", AgentKind::claudeCode, {}), name);
        } catch (const CommandError& error) {
            failure = error;
        }
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "watch " + name), c.watched ? 1 : 0);
        ASSERT_EQ(failure.has_value(), c.fails);
        if (failure) {
            // Empty options count as no model and no effort, so the expected command is built from
            // two missing values.
            EXPECT_EQ(failure->command, ClaudeCodeRunner().launchCommand(
                                            ClaudeCodeRunner().optionArguments(std::nullopt, std::nullopt),
                                            sandbox / (name + ".md")));
            EXPECT_EQ(failure->result.status, 1);
            EXPECT_EQ(failure->result.standardError, "The agent exited as soon as it started");
            EXPECT_EQ(failure->result.standardOutput, "");
            // The session stays recorded, its pane showing what went wrong.
            EXPECT_EQ(fixture.store.load().sessionsByWorktree.at(inside.path), name);
        }
    }
}

// No branch is created inside the loop, so each expected name is still free and shows the naming
// alone; the suffixes are tested afterwards.
TEST_F(LaunchTest, BranchNamesComeFromTheModelOrTheSlugAndAreNeverTaken) {
    struct Case {
        std::optional<std::string> modelAnswer;
        std::string prompt;
        std::string branch;
    };
    // The third prompt shows that the cut counts characters, not bytes: its fortieth character is
    // the "d" of "words", and letters outside ASCII act as separators. A prompt with nothing
    // usable gives `unnamed`. A model answer made only of digits is dropped in favour of the
    // prompt, while "Repair Login" is turned into a slug like any prompt.
    for (const auto& c : {
             Case{std::nullopt, "Fix the login-page crash when empty", "fix_the_login_page_crash_when_empty"},
             Case{std::nullopt, "?!… ---", "unnamed"},
             Case{std::nullopt, "Ünïcode: straße über alles and more words past forty",
                  "n_code_stra_e_ber_alles_and_more_word"},
             Case{"1234", "Digits only from the model", "digits_only_from_the_model"},
             Case{"Repair Login", "anything", "repair_login"},
         }) {
        // Replaced in each round, so one case's model never answers for the next.
        launch.summariser.model =
            c.modelAnswer
                ? std::shared_ptr<const LanguageModel>(std::make_shared<ScriptedModel>(*c.modelAnswer))
                : std::make_shared<UnavailableLanguageModel>();
        EXPECT_EQ(launch.availableBranchForPrompt(clone, c.prompt), c.branch) << c.prompt;
    }
    sandbox.git(clone.path, {"branch", "stem"});
    EXPECT_EQ(launch.availableBranch(clone, "stem"), "stem-2");
    sandbox.git(clone.path, {"branch", "stem-2"});
    EXPECT_EQ(launch.availableBranch(clone, "stem"), "stem-3");
    // 39 letters plus "bc" make 41 characters; the fortieth, "b", is kept and "c" is cut.
    EXPECT_EQ(SessionLaunch::fallbackStem(std::string(39, 'a') + "bc"), std::string(39, 'a') + "b");
}

} // namespace
} // namespace corvanta
