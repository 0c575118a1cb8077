#pragma once

#include "CorvantaData/Agents/AgentRunner.h"
#include "CorvantaData/Agents/FoundationModelClient.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Sessions/Launch/AgentVersionProbe.h"
#include "CorvantaData/Sessions/Launch/Quarantine.h"
#include "CorvantaData/Sessions/Launch/SessionReadiness.h"
#include "CorvantaData/Sessions/Worktrees/WorktreeCreation.h"
#include "CorvantaData/Sessions/Overview/WorktreeSlot.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Sessions/AgentLaunchOptions.h"
#include "CorvantaDomain/Sessions/LaunchReporter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// The road from a prompt to a running agent: a branch named after the prompt, a fresh worktree, the
// prompt file, the agent started in a terminal-server workspace as the sandbox user, the session
// recorded and its interface awaited. Every way of starting an agent ends in `start`. Each step is
// narrated; nothing done before a failure is undone.
struct SessionLaunch {
    static constexpr std::size_t fallbackStemCharacters = 40;
    static constexpr std::string_view exitedAtOnce = "The agent exited as soon as it started";

    GitClient git;
    MetadataStore store;
    FoundationModelClient summariser;
    WorktreeCreation worktrees;
    AgentVersionProbe versions;
    std::shared_ptr<const Quarantine> quarantine = std::make_shared<NoQuarantine>();
    LaunchReporter progress = silentLaunchReporter;
    std::function<std::shared_ptr<const AgentRunner>(AgentKind)> runner{};
    // What of the sandbox is missing, as a message for the user; unset checks nothing (inside the
    // sandbox, and with the tests' sudo stand-in).
    std::function<std::optional<std::string>()> sandboxProblem{};
    // Throws unless the folder lies inside the shared workspace.
    std::function<void(const std::string& path)> requireSandboxWorkspace{};
    // Writes the launch prompt file and returns its path.
    std::function<std::string(const std::string& prompt, const std::string& sessionName)> writePrompt{};
    std::function<void(const std::string& worktreePath)> rememberTerminalScheme{};
    // The terminal server: close a session (never fails), start one (throws), wait for its agent.
    std::function<void(const std::string& sessionName)> killSession{};
    std::function<void(const std::string& sessionName, const std::string& directory,
                       const std::string& command)>
        newSession{};
    std::function<SessionReadiness::Outcome(const std::string& sessionName)> awaitReady{};
    // Watches a session whose wait ended without its agent: false when its pane is gone or finished.
    std::function<bool(const std::string& sessionName)> isRunning{};
    std::function<Date()> now = [] { return Date::now(); };

    // Returns the session name.
    std::string createSession(const Repository& repository, const std::string& prompt, AgentKind agent,
                              const AgentLaunchOptions& options,
                              const std::optional<std::string>& baseBranch) const;
    // Starts an agent in a worktree that exists already; returns the session name.
    std::string launchAgent(const Worktree& worktree, const std::string& prompt, AgentKind agent,
                            const AgentLaunchOptions& options) const;
    // The shared tail of every launch; returns the session name. An agent that is gone as soon as it
    // started (no such tool, a crash at start) fails the launch with a CommandError naming its command.
    std::string start(const std::string& prompt, AgentKind agent, const AgentLaunchOptions& options,
                      const WorktreeSlot& slot, const std::optional<std::string>& probed) const;

    // A branch name after the prompt that no local branch has yet. Never fails.
    std::string availableBranchForPrompt(const Repository& repository, const std::string& prompt) const;
    // The stem, else the stem with "-2", "-3" … : the first that is not a local branch. Never fails.
    std::string availableBranch(const Repository& repository, const std::string& stem) const;
    // The stem when no model names the branch: the slug of the prompt's first 40 characters with
    // underscores for dashes.
    static std::string fallbackStem(const std::string& prompt);

    // Clears the agent tool's quarantine mark and names what it cleared.
    void clearQuarantine(AgentKind agent) const;

private:
    // Ends the launch, before anything is made, when the sandbox is not set up.
    void requireSandbox() const;
    void recordVersion(const std::string& sessionName, const std::string& version) const;
};

} // namespace corvanta
