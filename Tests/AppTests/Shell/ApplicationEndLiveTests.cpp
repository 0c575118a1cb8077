// The application's end with an agent running: the wait that follows the agent's state through the
// terminal server (a child of the application that would wait for minutes) is ended with it, and only
// the terminal server and the agent stay.

#include "AppTests/Support/LiveSessionFixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvanta::testing {
namespace {

// The state letter and the parent of a process; none when it is gone.
std::optional<std::pair<std::string, pid_t>> processFacts(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat))
        return std::nullopt;
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return std::pair{state, parent};
}

// The processes started by this one that wait on an agent through the terminal server and have not
// ended.
std::vector<pid_t> agentWaits() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        auto facts = processFacts(pid);
        if (!facts || facts->first == "Z")
            continue;
        std::ifstream commandFile(entry.path() / "cmdline", std::ios::binary);
        const std::string command((std::istreambuf_iterator<char>(commandFile)), {});
        if (command.find(std::string("agent\0wait\0", 11)) == std::string::npos)
            continue;
        for (pid_t above = facts->second; above > 1;) {
            if (above == getpid()) {
                found.push_back(pid);
                break;
            }
            auto next = processFacts(above);
            above = next ? next->second : 0;
        }
    }
    return found;
}

class ApplicationEndLive : public LiveSessionFixture {};

TEST_F(ApplicationEndLive, TheAgentStateWaitEndsWithTheApplication) {
    const auto path = launch("watched");
    ASSERT_TRUE(runs(read(path)));
    // Each next wait starts from the main thread once the last one answered: the loop must run.
    ASSERT_TRUE(processEventsUntil([] { return !agentWaits().empty(); })) << "the agent's state is followed";

    window().close();
    ASSERT_TRUE(processEventsUntil([&] { return *view().runningTasks() == 0; }));
    app->dependencies().hookInstallation().waitForFinished();
    app.reset();

    EXPECT_EQ(agentWaits(), std::vector<pid_t>{}) << "a wait outlived the application";
    EXPECT_EQ(serverSessions().size(), 1u) << "the agent stays";
}

} // namespace
} // namespace corvanta::testing
