// The start-agent-session command against a live launch: the built program as a child process, the
// dashboard's launch pipeline over the real quolt on a private tmux socket with the agent stand-ins.

#include "CorvantaUI/Status/ErrorLog.h"
#include "Intents/IntentEntry.h"
#include "TestSupport/LiveLaunchFixture.h"
#include "TestSupport/StartedApplication.h"

#include <QProcess>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

// Puts an intent server in front of the launch fixture's dashboard and defaults, so a child's
// request drives the real launch pipeline. Window activations are ignored.
struct IntentLaunch : testing::LiveLaunchFixture {
    std::unique_ptr<IntentServer> server;
    std::string runtime;

    void SetUp() override {
        LiveLaunchFixture::SetUp();
        // A failed assertion in the base only leaves the base's SetUp, so this stops before launch
        // is used half built.
        if (HasFatalFailure())
            return;
        runtime = root / "runtime";
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        AppEnvironment environment;
        environment.variables["XDG_RUNTIME_DIR"] = runtime;
        server =
            startIntentServer(environment, ErrorLog::shared(),
                              {launch->model.get(), launch->rig.defaults.get(), [](const std::string&) {}});
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override {
        // The server was given pointers into launch, so it goes before the base takes that down.
        server.reset();
        LiveLaunchFixture::TearDown();
    }

    // Runs the command with the prompt on its standard input, letting the launch's pauses pass.
    std::pair<int, std::string> start(const QStringList& arguments, const QByteArray& prompt) {
        QProcess process;
        auto environment = testing::startedApplicationEnvironment(root / "started");
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        process.setProcessEnvironment(environment);
        process.start(QString::fromUtf8(CORVANTA_APP_PATH), QStringList{"start-agent-session"} + arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
        process.write(prompt);
        // The child sees the end of the prompt only once its input closes.
        process.closeWriteChannel();
        auto finished = [&] { return process.state() == QProcess::NotRunning; };
        // The launch's pauses wait on the rig's clock, which moves only when told to. Whenever
        // something is pending the clock goes on by half a second, so a pause of two seconds takes
        // four rounds. If for 120 seconds the child neither ends nor leaves a pause pending, the
        // loop gives up.
        while (!finished()) {
            if (!testing::processEventsUntil([&] { return finished() || launch->rig.clock.pending() > 0; },
                                             std::chrono::seconds(120)))
                break;
            if (!finished())
                launch->rig.clock.advanceAndDeliver(0.5);
        }
        // Errors are joined to the normal output, so a failed launch shows its reason in the
        // comparison.
        return {process.exitCode(),
                (process.readAllStandardOutput() + process.readAllStandardError()).toStdString()};
    }

    // Words in the record end with a zero byte, so one with spaces or line breaks stays whole.
    std::vector<std::string> recordedWords() {
        std::ifstream file(root / "record", std::ios::binary);
        std::vector<std::string> words;
        for (std::string word; std::getline(file, word, '\0');)
            words.push_back(word);
        return words;
    }
};

TEST_F(IntentLaunch, StartsAnAgentOnANewWorktreeOfASidebarRepository) {
    auto [status, output] = start({"--repository", QString::fromStdString(launch->app.path)},
                                  "Add a dark mode toggle to settings\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "Started Claude on app.\n");
    bool listed = false;
    // The session's name must carry the start of the prompt as "add-a-dark-mode", and its worktree
    // must exist on disk.
    for (const auto& item : launch->model->groups()[0].items)
        listed = listed || (item.session && item.session->name.find("add-a-dark-mode") != std::string::npos &&
                            std::filesystem::is_directory(item.worktree.path));
    EXPECT_TRUE(listed);
}

TEST_F(IntentLaunch, StartsCodexWithItsOwnDefaultsWhileTheStoredModelIsClaudes) {
    auto& defaults = *launch->rig.defaults;
    // These stored choices belong to Claude; neither "opus" nor "max" may reach a Codex command
    // line.
    defaults.set("agentKind", std::string("claude"));
    defaults.set("agentModel", std::string("opus"));
    defaults.set("agentEffort", std::string("max"));
    const std::string promptFile = root / "prompt.txt";
    std::ofstream(promptFile) << "Tidy the changelog";
    // The prompt comes from the file, so standard input is left empty.
    auto [status, output] = start({"--repository", QString::fromStdString(launch->app.path), "--agent",
                                   "codex", "--prompt-file", QString::fromStdString(promptFile)},
                                  "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "Started Codex on app.\n");
    auto words = recordedWords();
    // An empty record would let both searches below pass without proving anything.
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(std::find(words.begin(), words.end(), "opus"), words.end()) << ::testing::PrintToString(words);
    EXPECT_EQ(std::find(words.begin(), words.end(), "max"), words.end()) << ::testing::PrintToString(words);
}

} // namespace
} // namespace corvanta
