#pragma once

#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Sessions/AgentKind.h"
#include "CorvantaDomain/Sessions/AgentLaunchOptions.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace corvanta {

// The steps of the new-session pipeline that the other ways of starting an agent share, handed in
// by the session service (each narrates to the service's own reporter). A launch that must stay
// silent is given the steps of a silent copy of the service.
struct SessionPipeline {
    // Clears the download quarantine of the agent's tool; never fails.
    std::function<void(AgentKind)> clearQuarantine;
    // The agent tool's version, or none; gives up once stopped. Never fails.
    std::function<std::optional<std::string>(AgentKind, std::stop_token)> probeVersion;
    // A free branch name made from a prompt (the on-device model's, else a slug); never fails.
    std::function<std::string(const Repository&, const std::string& prompt)> branchForPrompt;
    // A new worktree on a new branch from `base` (else the default base), fetching first when the
    // last fetch is old; its path.
    std::function<std::string(const Repository&, const std::string& branch,
                              const std::optional<std::string>& base)>
        createWorktreePath;
    // A new detached worktree named `name` in the repository's worktrees folder; its path.
    std::function<std::string(const Repository&, const std::string& name)> createDetachedWorktreePath;
    // The shared tail: writes the prompt file, starts the agent in the worktree (the slot made of the
    // repository, the branch and the path) and records it; the session name.
    std::function<std::string(const std::string& prompt, AgentKind, const AgentLaunchOptions&,
                              const Repository& repository, const std::string& branch,
                              const std::string& worktreePath, const std::optional<std::string>& probed)>
        start;
    // Starts an agent with a prompt in an existing worktree; the session name.
    std::function<std::string(const Worktree&, const std::string& prompt, AgentKind,
                              const AgentLaunchOptions&)>
        launchAgent;
};

} // namespace corvanta
