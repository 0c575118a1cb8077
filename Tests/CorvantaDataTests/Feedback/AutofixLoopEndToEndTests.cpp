// The autofix loop end to end through the session service: a pull request whose required check
// fails, the loop started as the feedback control starts it, and reading passes of the dashboard's
// kind (every worktree and pane read, then the automation refreshed with those groups) against the
// real quolt server with the agent stand-in in its pane, real git with a bare "GitHub" repository,
// and the gh stand-in answering by that repository's branch tip.

#include "CorvantaDataTests/Feedback/AutofixLoopRig.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"

#include <csignal>
#include <fcntl.h>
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
constexpr const char* childModeVariable = "CORVANTA_AUTOFIX_CHILD_MODE";

struct AutofixLoopEndToEnd : testing::QuoltServerFixture {
    std::unique_ptr<testing::GitSandbox> sandbox;
    std::unique_ptr<AutofixLoopWorld> world;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<testing::RecordingRunner> recording;
    std::optional<SessionService> service;
    std::string first; // the pull request's head when the loop starts

    void SetUp() override {
        QuoltServerFixture::SetUp();
        world = std::make_unique<AutofixLoopWorld>(AutofixLoopWorld{root.path() / "world"});
        for (const auto& [name, value] : world->environment(std::getenv("PATH")))
            change(name, value);
        sandbox = std::make_unique<testing::GitSandbox>();
        defaults->set("requireSignedCommits", false);
        first = testing::AutofixLoopBuilder(*world, *sandbox).build();
        recording = std::make_shared<testing::RecordingRunner>(runner);
        service.emplace(world->service(recording, defaults));
        startAgent();
    }
    void TearDown() override {
        if (service)
            service->feedbackCollector->wait("autofix");
        service.reset();
        sandbox.reset();
        QuoltServerFixture::TearDown();
    }

    // The agent stand-in in its autofix mode in the feature worktree, idle and known to the state.
    void startAgent() {
        MetadataStore(world->stateFile).updatePersisting([&](AppMetadata& metadata) {
            metadata.sessionsByWorktree[world->feature] = AutofixLoopWorld::sessionName;
        });
        auto terminal = client();
        terminal.newSession(AutofixLoopWorld::sessionName, world->feature, "claude");
        auto pane = terminal.snapshotRows().at(0).paneID;
        EXPECT_EQ(quolt({"agent", "set", pane, "idle", "--agent", "claude"}).status, 0);
    }

    PullRequestSummary summary() const { return AutofixLoopWorld::summary(first); }

    void startLoop() { world->startLoop(*service, first); }

    // Passes until `done`; while a round is out, the next pass waits for the agent's answer.
    bool passUntil(const std::function<bool()>& done, int limit = 30) {
        for (int count = 0; count < limit; ++count) {
            AutofixLoopWorld::servicePass(*service);
            if (done())
                return true;
            if (auto attempt = world->stored().attempt)
                testing::eventually([&] { return fs::exists(world->resultFile(attempt->id)); });
        }
        return false;
    }
    bool finished() const {
        auto record = world->stored();
        return record.loopResult.has_value() && !record.isAutomatic;
    }
    // The pushes that reached GitHub's stand-in (from the host's mirror, to origin), each as its words
    // after the prefix.
    std::vector<std::vector<std::string>> pushes() const {
        std::vector<std::vector<std::string>> found;
        for (const auto& words : recording->gitWords())
            if (!words.empty() && words[0] == "push" &&
                std::find(words.begin(), words.end(), "origin") != words.end())
                found.push_back(words);
        return found;
    }
    std::string explain() const { return world->explain(); }
};

TEST_F(AutofixLoopEndToEnd, AFailingRequiredCheckGoesToTheAgentAndItsPushedFixFinishesTheLoop) {
    startLoop();
    ASSERT_TRUE(passUntil([&] { return finished(); })) << explain();

    // The agent got the failure once, with the required job's log, against the reported head.
    auto deliveries = world->deliveries();
    ASSERT_EQ(deliveries.size(), 1u) << explain();
    auto prompt = testing::readFile(deliveries[0]);
    EXPECT_NE(prompt.find("Required CI \u00B7 build"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("expected the fixed version"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("starting at " + first), std::string::npos) << prompt;

    // Its commit, on top of the reported head, was pushed with a lease on that head and is what
    // GitHub's branch holds now.
    auto fixed = sandbox->head(world->feature);
    EXPECT_NE(fixed, first);
    EXPECT_EQ(sandbox->head(world->feature, "HEAD^"), first);
    EXPECT_EQ(world->tip(*sandbox), fixed);
    auto pushed = pushes();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_NE(std::find(pushed[0].begin(), pushed[0].end(), "--force-with-lease=refs/heads/feature:" + first),
              pushed[0].end())
        << ::testing::PrintToString(pushed[0]);

    auto record = world->stored();
    EXPECT_EQ(record.loopResult, FeedbackLoopResult::finished) << explain();
    EXPECT_EQ(record.lastResult, "Success: selected feedback is clear");
    EXPECT_FALSE(record.pushedCommit);
    EXPECT_FALSE(record.attempt);

    // Later passes send nothing and push nothing.
    AutofixLoopWorld::servicePass(*service);
    EXPECT_EQ(world->deliveries().size(), 1u);
    EXPECT_EQ(pushes().size(), 1u);
}

TEST_F(AutofixLoopEndToEnd, AClosedPullRequestEndsTheLoop) {
    startLoop();
    testing::AutofixLoopBuilder(*world, *sandbox).closePullRequest();
    ASSERT_TRUE(passUntil([&] { return !world->stored().isAutomatic; }, 5)) << explain();
    EXPECT_EQ(world->stored().pending, "Pull request is closed");
    EXPECT_TRUE(world->deliveries().empty());
    EXPECT_TRUE(pushes().empty());
}

// Runs this test program as another process of the application over the same world: `mode` is a
// case of AutofixLoopChild.RunsTheLoopAsAnotherProcess. The child's input is a pipe whose writing end
// is `holder`: a child that holds on reading it ends when this process does.
pid_t startChild(const AutofixLoopWorld& world, const std::string& mode, int& holder) {
    std::string self = fs::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=AutofixLoopChild.RunsTheLoopAsAnotherProcess";
    std::vector<std::string> environment{std::string(childVariable) + "=" + world.root.string(),
                                         std::string(childModeVariable) + "=" + mode};
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    char* argv[] = {self.data(), filter.data(), nullptr};
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    pid_t child = -1;
    if (posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    holder = input[1];
    return child;
}

// Waits for the child's end; its wait status.
int waitForChild(pid_t child, int holder) {
    int status = 0;
    waitpid(child, &status, 0);
    close(holder);
    return status;
}

// The loop in another process, killed outright once its round reached the agent: the state document
// it leaves loads whole, the next process's start-up clears what was in flight, and the loop started
// again there finishes without handing the agent the same round twice. Each run is a process of its
// own, as the application is: the state's in-memory copy belongs to one process.
TEST_F(AutofixLoopEndToEnd, AfterAKilledRunTheLoopStartedAgainFinishesWithoutRepeatingTheRound) {
    startLoop();
    int holder = -1;
    pid_t running = startChild(*world, "deliver", holder);
    ASSERT_GT(running, 0);
    bool delivered =
        testing::eventually([&] { return world->deliveries().size() == 1; }, std::chrono::seconds(60));
    kill(running, SIGKILL);
    int status = waitForChild(running, holder);
    ASSERT_TRUE(delivered) << explain();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // The document loads whole, with the round the killed run had sent.
    ASSERT_TRUE(world->hasStored());
    auto killed = world->stored();
    ASSERT_TRUE(killed.attempt) << explain();
    EXPECT_FALSE(killed.handledEvents.empty());

    // The next start-up: nothing of the previous run is in flight; what was handled stays handled.
    pid_t starting = startChild(*world, "start-up", holder);
    ASSERT_GT(starting, 0);
    status = waitForChild(starting, holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto reset = world->stored();
    EXPECT_FALSE(reset.attempt);
    EXPECT_FALSE(reset.isAutomatic);
    EXPECT_EQ(reset.handledEvents, killed.handledEvents);
    EXPECT_EQ(reset.resolutions, killed.resolutions);

    // The agent answered the round meanwhile. The loop started again finds its commit as work not yet
    // pushed and may hand that over; the failing check it already sent is not sent again.
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(world->resultFile(killed.attempt->id)); }));
    pid_t resuming = startChild(*world, "resume", holder);
    ASSERT_GT(resuming, 0);
    status = waitForChild(resuming, holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(finished()) << explain();
    auto deliveries = world->deliveries();
    int checkRounds = 0;
    for (const auto& prompt : deliveries)
        checkRounds += testing::readFile(prompt).find("Required CI") != std::string::npos;
    EXPECT_EQ(checkRounds, 1) << explain();
    // At most the unpushed commit once more, as existing work.
    EXPECT_LE(deliveries.size(), 2u) << explain();
    EXPECT_NE(testing::readFile(deliveries.front()).find("Required CI"), std::string::npos);
    auto record = world->stored();
    EXPECT_EQ(record.loopResult, FeedbackLoopResult::finished) << explain();
    for (const auto& event : killed.handledEvents)
        EXPECT_TRUE(record.handledEvents.contains(event)) << event;
    EXPECT_EQ(world->tip(*sandbox), sandbox->head(world->feature));
}

// Not a test of its own: another process of the restart case over the world it is given. "deliver"
// runs passes until a round is out, then holds until its input ends; "start-up" clears the feedback
// loops as the application's start does; "resume" starts the loop again and runs passes until it ends.
TEST(AutofixLoopChild, RunsTheLoopAsAnotherProcess) {
    const char* folder = std::getenv(childVariable);
    const char* mode = std::getenv(childModeVariable);
    if (!folder || !mode)
        GTEST_SKIP() << "runs only as a child of the restart case";
    AutofixLoopWorld world{folder};
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    defaults->set("requireSignedCommits", false);
    auto service = world.service(std::make_shared<FoundationProcessRunner>(), defaults);
    const std::string which = mode;
    if (which == "start-up") {
        service.store.resetFeedbackLoops();
        return;
    }
    if (which == "resume") {
        PullRequestAutomation record{world.repository, 7, AutofixLoopWorld::url};
        service.startFeedbackLoop(service.currentFeedback(record));
        for (int count = 0; count < 30 && world.stored().isAutomatic; ++count) {
            AutofixLoopWorld::servicePass(service);
            if (auto attempt = world.stored().attempt)
                testing::eventually([&] { return fs::exists(world.resultFile(attempt->id)); });
        }
        return;
    }
    for (int count = 0; count < 100 && !(world.hasStored() && world.stored().attempt); ++count)
        AutofixLoopWorld::servicePass(service);
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
}

} // namespace
} // namespace corvanta
