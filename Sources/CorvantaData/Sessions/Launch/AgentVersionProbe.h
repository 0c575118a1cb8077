#pragma once

#include "CorvantaData/Agents/AgentRunner.h"
#include "CorvantaData/Processes/ProcessRunner.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace corvanta {

// Asks an agent tool its version: the host's installed copy first, then the tool as the sandbox user.
struct AgentVersionProbe {
    // The command words that run a shell payload as the sandbox user (payload, initial directory,
    // session id, session name).
    using SandboxCommand = std::function<std::vector<std::string>(
        const std::string& payload, const std::string& initialDirectory, const std::string& sessionID,
        const std::string& sessionName)>;

    std::shared_ptr<ProcessRunner> processes;
    SandboxCommand sandboxCommand;
    std::string sharedWorkspace;
    // Where the host's own copy of a tool is looked for, in this order.
    std::vector<std::string> hostToolFolders = defaultHostToolFolders();
    // How long one version ask may take before the tool and what it started are stopped and it
    // counts as no answer. A tool prints its version within seconds, through sudo and the sandbox
    // tool too; a minute ends a tool that waits on a terminal or a lock without failing a slow start.
    std::chrono::milliseconds timeLimit = std::chrono::minutes(1);

    static std::vector<std::string> defaultHostToolFolders() { return {"/usr/local/bin", "/usr/bin"}; }

    // The version text, or none. Never fails; a stop request ends a running probe (its child is
    // stopped and reaped) and answers none. A copy that runs past the time limit gives no version.
    std::optional<std::string> probeVersion(const AgentRunner& runner, std::stop_token stop = {}) const;

private:
    // Standard output of a run; empty when it could not be started or ran past the time limit.
    std::string output(const std::vector<std::string>& command, std::stop_token stop) const;
};

} // namespace corvanta
