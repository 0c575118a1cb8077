// Delivering an autofix round end to end: the session service over the real quolt server on a
// private tmux socket, the agent stand-in in its pane and a real shared workspace.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>

namespace corvanta {
namespace {

using testing::readFile;
using testing::writeFile;
namespace fs = std::filesystem;

const std::string agents = CORVANTA_FIXTURES_DIR "/Agents/bin";
// startSession opens the terminal session under this name and attempt() names it as the target;
// the two have to agree for a delivery to find its pane.
const std::string sessionName = "corvanta--app--feature--claude";

// Builds a new SessionService for each test on top of the server fixture, with its paths under the
// fixture's root. The helpers start a pane, wait for its state and work out the file names and
// prompt text that the service is expected to produce.
struct DeliveryServerTest : testing::QuoltServerFixture {
    // Shared by the service and expectedPrompt, so both build the prompt from the same settings.
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // Optional because the service can be built only in SetUp, once the paths are known.
    std::optional<SessionService> service;
    std::string shared;
    std::string prompts;

    void SetUp() override {
        QuoltServerFixture::SetUp();
        change("PATH", agents + ":" + std::getenv("PATH"));
        // The Claude Code stand-in keeps its pane, reading one line for each pause.
        change("CORVANTA_FAKE_HOOK_EVENTS", "pause pause pause");
        shared = root / "shared";
        prompts = shared + "/corvanta/prompts";
        // Makes just the folder for the state file. The prompts folder is left out on purpose: the
        // shell test depends on the delivery creating it, and the worktree test on it staying
        // absent.
        fs::create_directories(root / "state");
        auto paths = WorkspacePaths::make("tester", shared, root / "sandbox-home", root / "state/state.json",
                                          root / "app-folder");
        service.emplace(paths, GitClient(runner, [] { return true; }), client(),
                        GitHubClient(runner, [] { return true; }), TranscriptReader{},
                        EventSpool{paths.eventsDirectory()}, MetadataStore(paths.metadataFile),
                        std::vector<std::shared_ptr<const AgentRunner>>{std::make_shared<ClaudeCodeRunner>(),
                                                                        std::make_shared<CodexRunner>()},
                        runner, std::nullopt, FoundationModelClient{}, narration.reporter(), defaults);
    }

    // A session running `command` in its pane, which the server then counts as an idle Claude Code.
    std::string startSession(const std::string& command) {
        auto terminal = client();
        terminal.newSession(sessionName, root / "work", command);
        // Takes the first row as the new session's, so a test may have no other session running.
        // With no rows at(0) throws.
        auto pane = terminal.snapshotRows().at(0).paneID;
        markIdle(pane);
        return pane;
    }
    // Declares the agent idle and then polls until the client's snapshot agrees, since the service
    // looks at the server's state and not at this command. The follow-up deliveries in the first
    // test call it again to make the pane ready once more.
    void markIdle(const std::string& pane) {
        EXPECT_EQ(quolt({"agent", "set", pane, "idle", "--agent", "claude"}).status, 0);
        EXPECT_TRUE(testing::eventually([&] {
            auto rows = client().snapshotRows();
            return !rows.empty() && rows[0].activity == AgentActivity::idle;
        }));
    }
    // Asks for unwrapped text, so that a line longer than the pane is wide can still be found as
    // one string.
    std::string paneText(const std::string& pane) {
        return quolt({"pane", "read", pane, "--source", "recent-unwrapped", "--lines", "200", "--format",
                      "text"})
            .standardOutput;
    }
    // Polls because what is sent to a pane shows up some time after the delivery returns.
    bool paneShows(const std::string& pane, const std::string& line) {
        return testing::eventually([&] { return paneText(pane).find(line) != std::string::npos; });
    }

    // The id becomes part of the file names, and the worktree lies inside the shared workspace,
    // without which the delivery is refused before it writes.
    AutofixAttempt attempt(const std::string& pane) const {
        AutofixAttempt attempt;
        attempt.id = "0F8C2A61-7D7B-4F25-9E0B-5C1D6E3A9B42";
        attempt.sources = {AutofixAttempt::Kind::checks};
        attempt.head = "1111111111111111111111111111111111111111";
        attempt.branch = "feature";
        attempt.worktreePath = shared + "/worktrees/app/feature";
        attempt.sessionName = sessionName;
        attempt.paneID = pane;
        return attempt;
    }
    std::string file(const AutofixAttempt& attempt, const std::string& suffix) const {
        return prompts + "/autofix-" + attempt.id + suffix;
    }
    // Names the .json and .md files even when the text is meant for "-commit.md". What sets the
    // two prompts apart is the attempt itself, through commitRequestedHead.
    std::string expectedPrompt(const AutofixAttempt& attempt, const std::string& text) const {
        return AutofixFiles::prompt(attempt, text, file(attempt, ".json"), file(attempt, ".md"), *defaults);
    }
};

// Uses lstat, which does not follow links: a link to a regular file gives false, as does a missing
// file.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TEST_F(DeliveryServerTest, ARoundWritesItsPromptOverAPlantedLinkAndTheAgentsPaneReceivesTheLine) {
    auto pane = startSession("claude");
    auto round = attempt(pane);
    // The agent plants a link at the prompt's name, pointing at a file of the host's.
    fs::create_directories(prompts);
    writeFile(root / "host-file", "keep me\n");
    fs::create_symlink(root / "host-file", file(round, ".md"));

    service->deliverAutofix(round, "1. a.cpp:3 rename the helper");

    auto promptPath = file(round, ".md");
    // The link has to be gone and a real file in its place. Comparing the content alone would also
    // pass if the text had been written through the link.
    ASSERT_TRUE(isRegularFile(promptPath));
    EXPECT_EQ(readFile(promptPath), expectedPrompt(round, "1. a.cpp:3 rename the helper"));
    // Proves that the write did not follow the link into the host's file.
    EXPECT_EQ(readFile(root / "host-file"), "keep me\n");
    struct stat info {};
    ASSERT_EQ(stat(promptPath.c_str(), &info), 0);
    // The mask keeps the set-id and sticky bits as well, so exactly 0640 is required: the owner
    // reads and writes, the group reads, others get nothing.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_TRUE(paneShows(pane, AutofixFiles::paneLine(promptPath, false))) << paneText(pane);

    // The commit-only follow-up first replaces the task with its text, then adds its own prompt.
    markIdle(pane);
    // Setting this turns the same call into the commit-only delivery: the text goes unformatted
    // into the .md file, and the prompt goes into "-commit.md".
    round.commitRequestedHead = "2222222222222222222222222222222222222222";
    service->deliverAutofix(round, "the original task");
    EXPECT_EQ(readFile(promptPath), "the original task");
    EXPECT_EQ(readFile(file(round, "-commit.md")), expectedPrompt(round, "the original task"));
    EXPECT_TRUE(paneShows(pane, AutofixFiles::paneLine(file(round, "-commit.md"), true))) << paneText(pane);

    // Without a text the task stays as it was.
    markIdle(pane);
    service->deliverAutofix(round, "");
    // An empty text means that there is no new task, so the file must not be emptied; just the
    // commit prompt is written again.
    EXPECT_EQ(readFile(promptPath), "the original task");
    EXPECT_EQ(readFile(file(round, "-commit.md")), expectedPrompt(round, ""));
}

TEST_F(DeliveryServerTest, APaneRunningAShellInsteadOfTheAgentIsRefusedAndGetsNoLine) {
    // The command ends at once and the pane's shell holds the terminal, declared as an idle agent.
    auto pane = startSession("true");
    auto round = attempt(pane);
    try {
        service->deliverAutofix(round, "findings");
        FAIL() << "delivered";
    } catch (const SessionServiceError& error) {
        // The declared state passes as idle, so the refusal comes from checking what really runs
        // in the pane.
        EXPECT_EQ(error.message(), "The autofix target's running agent could not be verified");
    }
    // The prompt is written before the running agent is checked, so a prompt file on disk does not
    // prove that the pane got its line.
    EXPECT_EQ(readFile(file(round, ".md")), expectedPrompt(round, "findings"));
    EXPECT_EQ(paneText(pane).find("Autofix feedback"), std::string::npos);
}

// An odd entry at the prompt's own name is replaced by a regular file, while a link in place of a
// folder on the way there stops the write. In both cases nothing may land in the folder that the
// links point to.
TEST_F(DeliveryServerTest, HostileEntriesInThePromptsFolderAreReplacedOrRefused) {
    auto round = attempt("%999"); // no such pane: the delivery ends after the write
    client().ensureServer();
    const std::string notReady = "The autofix target is no longer a ready, running agent";
    struct Case {
        std::string name;
        std::function<void()> plant;
        // True when the write succeeds and the missing pane then ends the call with
        // SessionServiceError; false when the write itself fails with std::system_error.
        bool written;
    };
    auto elsewhere = root / "elsewhere";
    const std::vector<Case> cases{
        {"a FIFO at the prompt's name", [&] { ASSERT_EQ(mkfifo(file(round, ".md").c_str(), 0666), 0); },
         true},
        {"a folder link at the prompt's name",
         [&] { fs::create_directory_symlink(elsewhere, file(round, ".md")); }, true},
        {"the prompts folder is a link",
         [&] {
             // The loop has just made this folder, and a link cannot be created while the name is
             // taken.
             fs::remove_all(prompts);
             fs::create_directory_symlink(elsewhere, prompts);
         },
         false},
        {"the corvanta folder is a link",
         [&] {
             // Leaves shared/corvanta as a link after the case, which the loop's clean-up does not
             // undo, so this case has to stay last.
             fs::rename(shared + "/corvanta", shared + "/corvanta-kept");
             fs::create_directory_symlink(elsewhere, shared + "/corvanta");
         },
         false},
    };
    for (const auto& c : cases) {
        // remove_all deletes a link itself and not what it points to, which clears the link that
        // the third case leaves here.
        fs::remove_all(prompts);
        fs::remove_all(elsewhere);
        fs::create_directories(prompts);
        fs::create_directories(elsewhere);
        c.plant();
        try {
            service->deliverAutofix(round, "findings");
            ADD_FAILURE() << c.name << ": delivered";
        } catch (const SessionServiceError& error) {
            EXPECT_TRUE(c.written) << c.name;
            EXPECT_EQ(error.message(), notReady) << c.name;
        } catch (const std::system_error&) {
            EXPECT_FALSE(c.written) << c.name;
        }
        if (c.written) {
            EXPECT_TRUE(isRegularFile(file(round, ".md"))) << c.name;
            EXPECT_EQ(readFile(file(round, ".md")), expectedPrompt(round, "findings")) << c.name;
        }
        // Searches the whole tree, because a file written through the corvanta link would land one
        // level down, in elsewhere/prompts.
        for (const auto& entry : fs::recursive_directory_iterator(elsewhere))
            EXPECT_FALSE(entry.path().filename().string().starts_with("autofix-")) << c.name << entry.path();
    }
}

TEST_F(DeliveryServerTest, AWorktreeOutsideTheSharedWorkspaceIsRefusedBeforeAnythingIsWritten) {
    // Covers a folder elsewhere, the workspace root itself, a path that leaves it through "..",
    // and a sibling whose name merely begins the same. A plain comparison of the text's beginning
    // would let the last two through.
    for (const std::string& path :
         {root / "work/app", shared, shared + "/../work/app", shared + "-other/app"}) {
        auto round = attempt("%1");
        round.worktreePath = path;
        // The normal delivery comes first because commitRequestedHead, once set, stays set for
        // this round.
        for (bool commitOnly : {false, true}) {
            if (commitOnly)
                round.commitRequestedHead = "2222";
            try {
                service->deliverAutofix(round, "task");
                ADD_FAILURE() << path << ": delivered";
            } catch (const CommandError& error) {
                // The message carries the path as it was given, with its ".." still in it.
                EXPECT_EQ(error.command, "launch in " + path);
                EXPECT_EQ(error.result.standardError, "Only worktrees of " + shared + " run agents");
            }
        }
    }
    // Looked at after the whole loop, so not one of the eight refused deliveries may have created
    // the folder.
    EXPECT_FALSE(fs::exists(prompts));
    // Nothing reached the terminal server either: every call of the client goes through sudo.
    EXPECT_FALSE(fs::exists(root / "sudo.log"));
}

// Reading a result needs neither a running pane nor an earlier delivery; the file is found by the
// attempt's id alone.
TEST_F(DeliveryServerTest, TheResultIsReadFromBesideThePromptOnceTheAgentWroteIt) {
    auto round = attempt("%1");
    // No file yet, and not even the folder, is the normal state while an agent works, so it gives
    // nullopt and not an error.
    EXPECT_EQ(service->readAutofixResult(round), std::nullopt);
    fs::create_directories(prompts);
    // The unknown key "note" is ignored, and the repeated "T1" ends as a single member of the set.
    writeFile(file(round, ".json"), R"({"attemptID":")" + round.id +
                                        R"(","head":"1111","commit":"2222",)"
                                        R"("addressedThreadIDs":["T1","T1"],"note":"extra"})");
    auto result = service->readAutofixResult(round);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->attemptID, round.id);
    EXPECT_EQ(result->commit, "2222");
    EXPECT_EQ(result->addressedThreadIDs, std::set<std::string>{"T1"});

    // A link planted in its place is refused even when it points at a valid result.
    fs::rename(file(round, ".json"), root / "valid.json");
    // The target is the same content that was just read without trouble, so the refusal can come
    // only from the link.
    fs::create_symlink(root / "valid.json", file(round, ".json"));
    try {
        service->readAutofixResult(round);
        FAIL() << "read through a link";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), "The autofix result is not a readable regular file");
    }

    // So is a prompts folder made a link to a folder holding a valid result.
    fs::path elsewhere = root / "elsewhere-result";
    fs::create_directories(elsewhere);
    // Keeps the file name the service looks for, so a regular, valid file is reachable and the
    // linked folder is the one thing wrong.
    fs::copy_file(root / "valid.json", elsewhere / ("autofix-" + round.id + ".json"));
    fs::remove_all(prompts);
    fs::create_directory_symlink(elsewhere, prompts);
    try {
        service->readAutofixResult(round);
        FAIL() << "read through a folder link";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), "The autofix result is not a readable regular file");
    }
}

} // namespace
} // namespace corvanta
