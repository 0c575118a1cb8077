// The autofix loop end to end: a pull request whose required check fails, the loop started as the
// feedback control starts it, and the dashboard's reading passes carrying it through the real session
// service, the real quolt server with the agent stand-in in its pane, real git against a bare
// "GitHub" repository, the gh stand-in, and the dashboard's desktop notifier on a private D-Bus bus.

#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"
#include "DashboardFeatureTests/Autofix/AutofixLoopRig.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"
#include "TerminalUI/Foundation/DBusDesktopNotifier.h"
#include "TerminalUI/Foundation/UtilityTabTarget.h"
#include "TestSupport/PrivateNotificationBus.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvanta {
namespace {

namespace fs = std::filesystem;
using testing::AutofixLoopWorld;

constexpr const char* childVariable = "CORVANTA_AUTOFIX_CHILD_WORLD";
const std::string finishedTitle = "Autofix finished";

struct AutofixLoopEndToEnd : testing::QuoltServerFixture {
    std::unique_ptr<testing::DashboardRig> rig;
    std::unique_ptr<AutofixLoopWorld> world;
    std::unique_ptr<testing::PrivateNotificationBus> bus;
    std::shared_ptr<DBusDesktopNotifier> notifier;
    std::optional<SessionService> service;
    std::unique_ptr<DashboardModel> model;
    std::string first; // the pull request's head when the loop starts
    int markers = 0;
    std::string pane;

    void SetUp() override {
        QuoltServerFixture::SetUp();
        world = std::make_unique<AutofixLoopWorld>(AutofixLoopWorld{root.path() / "world"});
        for (const auto& [name, value] : world->environment(std::getenv("PATH")))
            change(name, value);
        rig = std::make_unique<testing::DashboardRig>(); // the application object and git's sandbox
        rig->defaults->set("requireSignedCommits", false);
        first = testing::AutofixLoopBuilder(*world, rig->sandbox).build();

        bus = std::make_unique<testing::PrivateNotificationBus>(QStringList{"body"});
        ASSERT_FALSE(bus->address().isEmpty());
        service.emplace(world->service(runner, rig->defaults));
        auto environment = rig->environment(*service);
        notifier = std::make_shared<DBusDesktopNotifier>(bus->notifierConnection());
        environment.notifier = notifier;
        model = std::make_unique<DashboardModel>(*service, MetadataStore(world->stateFile),
                                                 GitHubClient(rig->refusing, [] { return true; }),
                                                 LaunchProgress::make(), environment);
        pane = startAgent();
    }
    void TearDown() override {
        model.reset();
        notifier.reset();
        if (service)
            service->feedbackCollector->wait("autofix");
        service.reset();
        bus.reset();
        rig.reset();
        QuoltServerFixture::TearDown();
    }

    // The agent stand-in in its autofix mode in the feature worktree, idle and known to the state.
    std::string startAgent() {
        MetadataStore(world->stateFile).updatePersisting([&](AppMetadata& metadata) {
            metadata.sessionsByWorktree[world->feature] = AutofixLoopWorld::sessionName;
        });
        auto terminal = client();
        terminal.newSession(AutofixLoopWorld::sessionName, world->feature, "claude");
        auto id = terminal.snapshotRows().at(0).paneID;
        EXPECT_EQ(quolt({"agent", "set", id, "idle", "--agent", "claude"}).status, 0);
        return id;
    }

    PullRequestSummary summary() const {
        PullRequestSummary made;
        made.number = 7;
        made.title = "Feature";
        made.url = AutofixLoopWorld::url;
        made.headBranch = "feature";
        made.baseBranch = "main";
        made.headCommit = first;
        made.headRepository = "acme/app";
        return made;
    }

    // The loop as the feedback control starts it: CI failures as the source, pushed automatically.
    PullRequestAutomation startLoop() {
        auto record = service->feedbackState(world->repository, world->feature, summary());
        service->updateFeedback(record, [](PullRequestAutomation& stored) {
            stored.autofixCI = true;
            stored.pushAutomatically = true;
        });
        service->startFeedbackLoop(service->currentFeedback(record));
        return service->currentFeedback(record);
    }

    // One dashboard reading with panes, then the loop's pass it started.
    void pass() {
        testing::await(model->refresh(std::nullopt, true));
        service->feedbackCollector->wait("autofix");
    }
    // Passes until `done`; while a round is out, the next pass waits for the agent's answer.
    bool passUntil(const std::function<bool()>& done, int limit = 30) {
        for (int count = 0; count < limit; ++count) {
            pass();
            if (done())
                return true;
            if (auto attempt = world->stored().attempt)
                testing::eventually([&] { return fs::exists(resultFile(attempt->id)); });
        }
        return false;
    }
    std::string resultFile(const std::string& attemptID) const {
        return world->shared + "/corvanta/prompts/autofix-" + attemptID + ".json";
    }
    bool finished() const {
        auto record = world->stored();
        return record.loopResult.has_value() && !record.isAutomatic;
    }
    int notices(const std::string& title) {
        // Posts travel the bus in order: once a marker posted now has arrived, every earlier one has.
        const auto marker = "marker " + std::to_string(++markers);
        notifier->post(marker, "");
        EXPECT_TRUE(testing::processEventsUntil([&] {
            return !bus->server.received.empty() && bus->server.received.back().title.toStdString() == marker;
        }));
        int count = 0;
        for (const auto& received : bus->server.received)
            count += received.title.toStdString() == title;
        return count;
    }
    std::string explain() const {
        auto record = world->stored();
        std::string text = "pending: " + record.pending + "\nlast: " + record.lastResult + "\ngh runs:\n";
        for (const auto& run : world->ghRuns()) {
            for (const auto& word : run)
                text += word + " ";
            text += "\n";
        }
        return text;
    }
};

TEST_F(AutofixLoopEndToEnd, AFailingRequiredCheckGoesToTheAgentAndItsPushedFixFinishesTheLoop) {
    startLoop();
    ASSERT_TRUE(passUntil([&] { return finished(); })) << explain();

    // The agent got the failure once, with the required job's log.
    auto deliveries = world->deliveries();
    ASSERT_EQ(deliveries.size(), 1u) << explain();
    auto prompt = testing::readFile(deliveries[0]);
    EXPECT_NE(prompt.find("Required CI \u00B7 build"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("expected the fixed version"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("starting at " + first), std::string::npos) << prompt;

    // Its commit, on top of the reported head, is what GitHub's branch holds now.
    auto fixed = rig->sandbox.head(world->feature);
    EXPECT_NE(fixed, first);
    EXPECT_EQ(world->tip(rig->sandbox), fixed);
    EXPECT_EQ(rig->sandbox.head(world->feature, "HEAD^"), first);

    auto record = world->stored();
    EXPECT_EQ(record.loopResult, FeedbackLoopResult::finished) << explain();
    EXPECT_EQ(record.lastResult, "Success: selected feedback is clear");
    EXPECT_FALSE(record.pushedCommit);
    EXPECT_FALSE(record.attempt);

    // Two more passes report nothing new and notify nothing again.
    pass();
    pass();
    EXPECT_EQ(notices(finishedTitle), 1);
    EXPECT_EQ(notices("Autofix needs attention"), 0);
    for (const auto& received : bus->server.received)
        if (received.title.toStdString() == finishedTitle)
            EXPECT_TRUE(received.body.toStdString().starts_with("app #7\n")) << received.body.toStdString();
    EXPECT_GT(rig->defaults->integer(UtilityTabTarget::pullRequestCacheKey), 0);
    EXPECT_EQ(world->deliveries().size(), 1u);
}

TEST_F(AutofixLoopEndToEnd, AClosedPullRequestEndsTheLoop) {
    startLoop();
    testing::AutofixLoopBuilder(*world, rig->sandbox).closePullRequest();
    ASSERT_TRUE(passUntil([&] { return !world->stored().isAutomatic; }, 5)) << explain();
    EXPECT_EQ(world->stored().pending, "Pull request is closed");
    EXPECT_TRUE(world->deliveries().empty());
}

// The loop in another process, killed outright once its round reached the agent: the state document
// it leaves loads whole, start-up clears what was in flight, and the loop started again finishes
// without handing the agent the same round twice.
TEST_F(AutofixLoopEndToEnd, AfterAKilledRunTheLoopStartedAgainFinishesWithoutRepeatingTheRound) {
    startLoop();
    std::string self = fs::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=AutofixLoopChild.RunsPassesUntilKilled";
    std::string variable = std::string(childVariable) + "=" + world->root.string();
    std::vector<std::string> environment{variable};
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    bool delivered =
        testing::eventually([&] { return world->deliveries().size() == 1; }, std::chrono::seconds(60));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(delivered) << explain();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // The document loads whole, with the round the killed run had sent.
    ASSERT_TRUE(world->hasStored());
    auto killed = world->stored();
    ASSERT_TRUE(killed.attempt) << explain();
    EXPECT_FALSE(killed.handledEvents.empty());

    // Start-up: nothing of the previous run is in flight any more; what was handled stays handled.
    MetadataStore(world->stateFile).resetFeedbackLoops();
    auto reset = world->stored();
    EXPECT_FALSE(reset.attempt);
    EXPECT_FALSE(reset.isAutomatic);
    EXPECT_EQ(reset.handledEvents, killed.handledEvents);
    EXPECT_EQ(reset.resolutions, killed.resolutions);

    // The agent answered the round meanwhile; the loop started again does not send it again.
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(resultFile(killed.attempt->id)); }));
    service->startFeedbackLoop(service->currentFeedback(reset));
    ASSERT_TRUE(passUntil([&] { return finished(); })) << explain();
    EXPECT_EQ(world->deliveries().size(), 1u) << explain();
    EXPECT_EQ(world->stored().loopResult, FeedbackLoopResult::finished) << explain();
}

// Not a test of its own: the child process of the restart case, which runs the loop's passes over
// the world it is given until it is killed.
TEST(AutofixLoopChild, RunsPassesUntilKilled) {
    const char* folder = std::getenv(childVariable);
    if (!folder)
        GTEST_SKIP() << "runs only as the child of the restart case";
    AutofixLoopWorld world{folder};
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    defaults->set("requireSignedCommits", false);
    auto service = world.service(std::make_shared<FoundationProcessRunner>(), defaults);
    for (int count = 0; count < 300; ++count)
        AutofixLoopWorld::servicePass(service);
}

} // namespace
} // namespace corvanta
