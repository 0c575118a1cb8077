#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Sessions/Launch/SessionPipeline.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Schedules/ScheduledPrompt.h"

#include <functional>
#include <string>

namespace corvanta {

// Starts the agent session of one run of a scheduled prompt, in the run's own worktree, and never a
// second agent for a run whose session still lives. The pipeline it is given must be a silent
// one: no launch form waits for a scheduled run.
struct ScheduledLaunch {
    GitClient git;
    SessionPipeline pipeline;
    // Throws unless the folder lies in the shared workspace.
    std::function<void(const std::string& folder)> requireSandboxWorkspace;
    // Whether a live agent pane belongs to the worktree.
    std::function<bool(const std::string& worktreePath)> hasLiveSession;

    // The run's session name, whether the agent was started now or found running. Throws the
    // first failure unchanged; a worktree made before it stays for the next call.
    std::string launchScheduledPrompt(const ScheduledPrompt& prompt, Date due) const;
};

} // namespace corvanta
