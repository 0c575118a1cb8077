#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Sessions/AgentLaunchOptions.h"
#include "Intents/AgentChoice.h"
#include "Intents/IntentContext.h"

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <string>

namespace corvanta {

// Starts an agent session on a new worktree of a sidebar repository, with the prompt given; the
// answer says whether it started. Waits for the launch to end without holding the main thread.
struct StartSessionIntent {
    static constexpr const char* title = "Start Agent Session";
    static constexpr const char* notInSidebar = "That repository is not in the sidebar.";
    static constexpr const char* starting = "Corvanta is still starting; try again in a moment.";

    std::string repository; // the repository entity's identifier, its path
    std::string prompt;
    AgentChoice agent = AgentChoice::claude;

    QCoro::Task<std::string> perform(IntentContext context) const;

    // The stored model and effort, when they belong to this agent: they are kept for the agent new
    // sessions start with, and another agent starts with its own defaults instead.
    static AgentLaunchOptions launchOptions(AgentKind agent, const UserDefaults& defaults);
};

} // namespace corvanta
