// Agent watchers against the real quolt server on a private tmux socket, the sudo and agent
// stand-ins and real git: a status change of the pane reaches the model through `quolt agent wait`,
// and no wait child outlives its watcher.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"
#include "TestSupport/LiveAgentFixture.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace corvanta {
namespace {

using testing::await;
using testing::processEventsUntil;

std::string procFile(int pid, const char* name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int parentOf(int pid) {
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the last ")".
    auto stat = procFile(pid, "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    return parent;
}

// Whether the process is gone: no such process, or a zombie waiting to be reaped.
bool isGone(int pid) {
    if (kill(pid, 0) != 0)
        return errno == ESRCH;
    auto stat = procFile(pid, "stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// The processes descending from this test that run `quolt agent wait` on the pane.
std::set<int> agentWaits(const std::string& pane) {
    std::set<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        int pid = std::stoi(name);
        auto line = procFile(pid, "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find("agent wait " + pane + " ") == std::string::npos &&
            line.find("agent wait '" + pane + "' ") == std::string::npos)
            continue;
        for (int ancestor = parentOf(pid); ancestor > 1; ancestor = parentOf(ancestor))
            if (ancestor == getpid()) {
                found.insert(pid);
                break;
            }
    }
    return found;
}

struct LiveAgentWatchers : testing::LiveAgentFixture {
    std::optional<testing::DashboardRig> rig{std::in_place};
    std::unique_ptr<DashboardModel> model;
    std::string worktree;
    std::string sessionName;
    std::string pane;

    void SetUp() override {
        LiveAgentFixture::SetUp();
        useWorkspace(*rig);

        auto app = rig->makeRepository("app");
        worktree = rig->addWorktree(app, "topic", "topic");
        auto service = liveService(*rig, {std::make_shared<ClaudeCodeRunner>()});
        sessionName = service.launchAgent(Worktree{"app", app.path, "topic", worktree}, "Start",
                                          AgentKind::claudeCode, {});
        pane = client().snapshotRows().at(0).paneID;
        ASSERT_EQ(quolt({"agent", "set", pane, "idle", "--agent", "claude"}).status, 0);
        model = rig->model(service);
    }
    void TearDown() override {
        model.reset();
        QuoltServerFixture::TearDown();
    }

    std::optional<AgentSession> shownSession() const {
        for (const auto& group : model->groups())
            for (const auto& item : group.items)
                if (item.worktree.path == worktree)
                    return item.session;
        return std::nullopt;
    }
    bool waitingChild() {
        return processEventsUntil([&] { return !agentWaits(pane).empty(); }, std::chrono::seconds(20));
    }
};

TEST_F(LiveAgentWatchers, AStatusChangeOfThePaneRefreshesOnceBeforeTheNextPoll) {
    await(model->refresh(std::nullopt, true));
    ASSERT_TRUE(shownSession());
    EXPECT_EQ(shownSession()->activity, AgentActivity::idle);
    ASSERT_EQ(model->agentWatchers().size(), 1u);
    EXPECT_TRUE(model->agentWatchers().contains(pane));
    ASSERT_TRUE(waitingChild());
    auto firstWait = agentWaits(pane);

    // No poll runs here: the one reading that follows is the watcher's.
    ASSERT_EQ(rig->gate->count(), 1u);
    ASSERT_EQ(quolt({"agent", "set", pane, "blocked"}).status, 0);
    ASSERT_TRUE(processEventsUntil(
        [&] { return shownSession() && shownSession()->activity == AgentActivity::blocked; },
        std::chrono::seconds(20)));
    EXPECT_EQ(rig->gate->count(), 2u);
    EXPECT_TRUE(rig->gate->calls()[1].readingPanes);
    EXPECT_TRUE(rig->sleeps.empty());

    // The watcher waits again, from the new state, in a new child.
    ASSERT_TRUE(processEventsUntil([&] {
        auto now = agentWaits(pane);
        return !now.empty() && now != firstWait;
    }));
    EXPECT_EQ(rig->gate->count(), 2u);
}

TEST_F(LiveAgentWatchers, NoWaitChildOutlivesTheModel) {
    await(model->refresh(std::nullopt, true));
    ASSERT_TRUE(waitingChild());
    auto children = agentWaits(pane);
    model.reset();
    EXPECT_TRUE(processEventsUntil([&] {
        return std::all_of(children.begin(), children.end(), [](int pid) { return isGone(pid); });
    })) << "left: "
        << children.size();
    EXPECT_TRUE(agentWaits(pane).empty());
}

TEST_F(LiveAgentWatchers, AVanishedSessionEndsItsWatcherAndItsChild) {
    await(model->refresh(std::nullopt, true));
    ASSERT_TRUE(waitingChild());
    auto children = agentWaits(pane);
    auto task = model->agentWatchers().at(pane);

    model->service().killSession(sessionName);
    // The wait fails with its pane; the watcher then sleeps on the hand-moved clock until a reading
    // shows the session gone and cancels it.
    ASSERT_TRUE(processEventsUntil([&] { return rig->sleeps.size() == 1; }, std::chrono::seconds(20)));
    await(model->refresh(std::nullopt, true));
    EXPECT_FALSE(shownSession());
    EXPECT_TRUE(model->agentWatchers().empty());
    EXPECT_TRUE(processEventsUntil([&] { return task->isFinished(); }));
    EXPECT_TRUE(std::all_of(children.begin(), children.end(), [](int pid) { return isGone(pid); }));
    EXPECT_TRUE(agentWaits(pane).empty());
}

} // namespace
} // namespace corvanta
