#pragma once

#include "CorvantaData/Terminal/QuoltPane.h"
#include "CorvantaDomain/Sessions/LaunchReporter.h"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace corvanta {

// Watching an agent session's pane around its start and its end: closing it for sure, waiting for
// the agent's interface after a launch, and telling whether a resumed session survived its start.
// Each absorbs the terminal server's failures into its answer.
struct SessionReadiness {
    // What ended the wait for the agent's interface.
    enum class Outcome {
        ready,     // the agent reported a state
        paneGone,  // a reading listed no pane of the session
        shellBack, // the pane's shell held the terminal again: the agent has ended, or never began
        undecided, // something else holds the pane, the readings failed, ran out or were stopped
    };

    static constexpr std::chrono::milliseconds secondClosePause{500};
    static constexpr std::chrono::milliseconds readinessPause{500};
    static constexpr int readinessReadings = 120;
    static constexpr std::chrono::milliseconds survivalPause{350};
    static constexpr int survivalReadings = 4;

    // The terminal server: its panes (throws when it cannot be asked), and closing every workspace
    // of a session (how many it closed; throws after trying them all when one failed).
    std::function<std::vector<QuoltPane>()> panes{};
    std::function<int(const std::string& sessionName)> closeSessions{};
    LaunchReporter progress = silentLaunchReporter;
    // Waits on a monotonic clock; false when `stop` cut the wait short.
    std::function<bool(std::chrono::milliseconds, std::stop_token)> pause = pauseFor;

    // Closes the session's workspaces, and once more after a pause when a pane of it is still listed.
    void killSession(const std::string& sessionName, std::stop_token stop = {}) const;
    // Narrates until the session's agent reports a state, its pane shows something else than the
    // agent, or about a minute has passed; never fails.
    Outcome awaitReady(const std::string& sessionName, std::stop_token stop = {}) const;
    // Watches the session for about a second and a half; false as soon as its pane is gone or finished.
    bool isRunning(const std::string& sessionName, std::stop_token stop = {}) const;

    static bool pauseFor(std::chrono::milliseconds duration, std::stop_token stop);
};

} // namespace corvanta
