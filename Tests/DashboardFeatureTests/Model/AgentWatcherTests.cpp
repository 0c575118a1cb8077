// The agent watchers: one per running session with a pane, aligned by every reading. The rows come
// from a scripted overview and each terminal-server wait is answered by the test, so every step of a
// watcher can be seen; the tests against the real server are in LiveAgentWatcherTests.

#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace corvanta {
namespace {

using testing::await;
using testing::processEventsUntil;

// Holds every `agent wait` until the test answers it (true: the agent changed) or its caller stops it;
// refuses every other command.
class ScriptedWaits : public ProcessRunner {
public:
    using ProcessRunner::run;
    struct Wait {
        std::string payload;
        bool stopped = false;
        bool ended = false;
    };

    ProcessResult run(const std::vector<std::string>& command, const std::optional<std::string>&,
                      const Environment&, std::optional<std::int64_t>, std::stop_token stop) override {
        // The words arrive shell-quoted, one by one, in the sandboxed payload.
        auto payload = command.back();
        std::erase(payload, '\'');
        if (payload.find("agent wait") == std::string::npos)
            return ProcessResult{1, "", "refused", false};
        std::stop_callback wake(stop, [this] {
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        auto index = waits_.size();
        waits_.push_back({payload});
        changed_.wait(lock, [&] { return answers_.size() > index || stop.stop_requested(); });
        waits_[index].ended = true;
        if (answers_.size() <= index) {
            waits_[index].stopped = true;
            return ProcessResult{15, "", "terminated", false};
        }
        return ProcessResult{answers_[index] ? 0 : 1, "", "", false};
    }

    // Answers the waits in the order they were asked.
    void answer(bool changed) {
        std::lock_guard lock(mutex_);
        answers_.push_back(changed);
        changed_.notify_all();
    }
    std::vector<Wait> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    std::size_t asked() const { return waits().size(); }
    // Waits not yet ended.
    std::size_t open() const {
        auto all = waits();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [](const Wait& w) { return !w.ended; }));
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Wait> waits_;
    std::vector<bool> answers_;
};

// What the next readings list, set by the test.
struct Shown {
    std::mutex mutex;
    std::vector<RepositoryGroup> groups;

    void set(std::vector<RepositoryGroup> value) {
        std::lock_guard lock(mutex);
        groups = std::move(value);
    }
    std::vector<RepositoryGroup> get() {
        std::lock_guard lock(mutex);
        return groups;
    }
};

WorktreeItem sessionRow(const std::string& path, std::optional<std::string> pane, AgentActivity activity,
                        SessionStatus status = SessionStatus::running, const std::string& name = "session") {
    WorktreeItem item;
    item.worktree = Worktree{"alpha", "/repos/alpha", "topic", path};
    item.session = AgentSession{name, AgentKind::claudeCode, status, std::move(pane), activity};
    return item;
}

std::vector<RepositoryGroup> listing(std::vector<WorktreeItem> rows) {
    return {RepositoryGroup{Repository{"alpha", "/repos/alpha"}, std::move(rows)}};
}

struct AgentWatchers : ::testing::Test {
    testing::DashboardRig rig;
    std::shared_ptr<ScriptedWaits> server = std::make_shared<ScriptedWaits>();
    std::shared_ptr<Shown> shown = std::make_shared<Shown>();
    std::unique_ptr<DashboardModel> model;

    void SetUp() override {
        auto service = rig.service(server);
        auto environment = rig.environment(service);
        environment.overview = [gate = rig.gate, shown = shown](const GitReadScope& scope,
                                                                const std::vector<RepositoryGroup>&,
                                                                bool panes) {
            gate->pass(testing::OverviewCall{scope, {}, panes});
            return OverviewReading::Overview{shown->get(), {}};
        };
        model = std::make_unique<DashboardModel>(service, rig.store,
                                                 GitHubClient(rig.refusing, [] { return true; }),
                                                 LaunchProgress::make(), environment);
    }
    void TearDown() override {
        model.reset();
        // The model's end stops every wait it left.
        EXPECT_TRUE(processEventsUntil([&] { return server->open() == 0; }));
    }
    void read(std::vector<WorktreeItem> rows) {
        shown->set(listing(std::move(rows)));
        await(model->refresh(std::nullopt, false));
    }
    bool asked(std::size_t waits) {
        return processEventsUntil([&] { return server->asked() == waits; });
    }
    std::set<std::string> watchedPanes() const {
        std::set<std::string> panes;
        for (const auto& [pane, task] : model->agentWatchers())
            panes.insert(pane);
        return panes;
    }
};

TEST_F(AgentWatchers, AChangeRefreshesWithAPaneReadAndTheWatcherFollowsTheNewState) {
    read({sessionRow("/w/a", "%1", AgentActivity::working)});
    ASSERT_TRUE(asked(1));
    EXPECT_EQ(watchedPanes(), std::set<std::string>{"%1"});
    auto first = server->waits()[0].payload;
    EXPECT_EQ(first.find("--until working"), std::string::npos) << first;
    EXPECT_NE(first.find("--until done"), std::string::npos) << first;
    EXPECT_NE(first.find("--timeout 300000"), std::string::npos) << first;

    // The agent finishes its turn: one reading with a pane read, and the next wait leaves "done".
    shown->set(listing({sessionRow("/w/a", "%1", AgentActivity::done)}));
    auto readings = rig.gate->count();
    server->answer(true);
    ASSERT_TRUE(asked(2));
    EXPECT_EQ(rig.gate->count(), readings + 1);
    EXPECT_TRUE(rig.gate->calls().back().readingPanes);
    auto second = server->waits()[1].payload;
    EXPECT_EQ(second.find("--until done"), std::string::npos) << second;
    EXPECT_NE(second.find("--until working"), std::string::npos) << second;
    EXPECT_TRUE(rig.sleeps.empty()) << "a change costs no sleep";
}

TEST_F(AgentWatchers, ATimeOutSleepsThePollIntervalThenWaitsWithTheSessionShownThen) {
    rig.defaults->set("pollIntervalSeconds", UserDefaults::Value(7));
    read({sessionRow("/w/a", "%1", AgentActivity::working)});
    ASSERT_TRUE(asked(1));
    auto readings = rig.gate->count();
    server->answer(false);
    ASSERT_TRUE(processEventsUntil([&] { return rig.sleeps.size() == 1; }));
    EXPECT_EQ(rig.sleeps[0], 7);

    // Meanwhile a reading shows the agent blocked; the watcher stays the same task.
    auto task = model->agentWatchers().at("%1");
    read({sessionRow("/w/a", "%1", AgentActivity::blocked)});
    EXPECT_EQ(model->agentWatchers().at("%1"), task);
    EXPECT_EQ(server->asked(), 1u) << "no wait before the sleep ends";

    rig.clock.advanceAndDeliver(7);
    ASSERT_TRUE(asked(2));
    auto second = server->waits()[1].payload;
    EXPECT_EQ(second.find("--until blocked"), std::string::npos) << second;
    EXPECT_EQ(rig.gate->count(), readings + 1) << "only the test's own reading: a time-out refreshes nothing";

    // On battery with the window hidden the sleep is the longest.
    model->setWindowVisible(false);
    model->setIsOnBattery([] { return true; });
    server->answer(false);
    ASSERT_TRUE(processEventsUntil([&] { return rig.sleeps.size() == 2; }));
    EXPECT_EQ(rig.sleeps[1], 300);
}

TEST_F(AgentWatchers, ReadingsAlignOneWatcherPerRunningPane) {
    // Two rows show pane %1: one watcher, following the later row's session.
    read({sessionRow("/w/a", "%1", AgentActivity::working, SessionStatus::running, "early"),
          sessionRow("/w/b", "%1", AgentActivity::blocked, SessionStatus::running, "late"),
          sessionRow("/w/c", std::nullopt, AgentActivity::working),
          sessionRow("/w/d", "%4", AgentActivity::done, SessionStatus::finished)});
    ASSERT_TRUE(asked(1));
    EXPECT_EQ(watchedPanes(), std::set<std::string>{"%1"}) << "no pane, or finished: no watcher";
    auto payload = server->waits()[0].payload;
    EXPECT_EQ(payload.find("--until blocked"), std::string::npos) << payload;

    // Resumed in a new pane: the old pane's watcher is cancelled during its wait, a new one starts.
    auto old = model->agentWatchers().at("%1");
    read({sessionRow("/w/b", "%2", AgentActivity::working)});
    ASSERT_TRUE(asked(2));
    EXPECT_EQ(watchedPanes(), std::set<std::string>{"%2"});
    ASSERT_TRUE(processEventsUntil([&] { return old->isFinished(); }));
    EXPECT_TRUE(server->waits()[0].stopped);
    EXPECT_FALSE(server->waits()[1].ended);
    EXPECT_EQ(server->asked(), 2u) << "the cancelled watcher neither refreshed nor waited again";

    // A reading without sessions cancels the rest.
    auto readings = rig.gate->count();
    read({sessionRow("/w/b", std::nullopt, AgentActivity::working)});
    EXPECT_TRUE(model->agentWatchers().empty());
    EXPECT_TRUE(processEventsUntil([&] { return server->open() == 0; }));
    EXPECT_EQ(rig.gate->count(), readings + 1);
}

TEST_F(AgentWatchers, AFinishedSessionEndsItsWatcherAndTheNextReadingDropsTheEntry) {
    read({sessionRow("/w/a", "%1", AgentActivity::working)});
    ASSERT_TRUE(asked(1));
    auto task = model->agentWatchers().at("%1");

    // The agent exits: the change's own reading shows the session finished and cancels the watcher.
    shown->set(listing({sessionRow("/w/a", "%1", AgentActivity::done, SessionStatus::finished)}));
    server->answer(true);
    ASSERT_TRUE(processEventsUntil([&] { return task->isFinished(); }));
    EXPECT_TRUE(model->agentWatchers().empty());
    EXPECT_EQ(server->asked(), 1u);
}

TEST_F(AgentWatchers, AWatcherWhoseSessionWentWhileItSleptEndsByItself) {
    read({sessionRow("/w/a", "%1", AgentActivity::working)});
    ASSERT_TRUE(asked(1));
    auto task = model->agentWatchers().at("%1");
    server->answer(false);
    ASSERT_TRUE(processEventsUntil([&] { return rig.sleeps.size() == 1; }));
    // Rows changed under the watcher without a reading: its lookup finds no session on the pane.
    model->setGroups(listing({sessionRow("/w/a", std::nullopt, AgentActivity::working)}));
    rig.clock.advanceAndDeliver(rig.sleeps[0]);
    ASSERT_TRUE(processEventsUntil([&] { return task->isFinished(); }));
    EXPECT_EQ(server->asked(), 1u);
    // The ended watcher keeps its entry until a reading no longer shows the session running.
    EXPECT_EQ(watchedPanes(), std::set<std::string>{"%1"});
    read({});
    EXPECT_TRUE(model->agentWatchers().empty());
}

TEST_F(AgentWatchers, CancellingDuringTheSleepEndsTheWatcherAtOnce) {
    read({sessionRow("/w/a", "%1", AgentActivity::working)});
    ASSERT_TRUE(asked(1));
    auto task = model->agentWatchers().at("%1");
    server->answer(false);
    ASSERT_TRUE(processEventsUntil([&] { return rig.sleeps.size() == 1; }));
    read({});
    ASSERT_TRUE(processEventsUntil([&] { return task->isFinished(); }));
    EXPECT_EQ(rig.clock.pending(), 0) << "the sleep's deadline is let go";
    EXPECT_EQ(server->asked(), 1u);
}

} // namespace
} // namespace corvanta
