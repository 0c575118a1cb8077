#pragma once

#include "CorvantaData/Agents/AgentRunner.h"
#include "CorvantaData/Sessions/Conversations/ConversationBackups.h"
#include "CorvantaData/Sessions/Panes/EditorSettings.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Sessions/LaunchReporter.h"
#include "CorvantaDomain/Sessions/TranscriptSession.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// Starting an agent again in a fresh terminal-server workspace of the same session name, continuing
// an earlier conversation: a worktree's recorded session, a chosen past conversation in its own
// worktree, or one in a new worktree. The first two try command lines in order until an agent
// keeps running.
struct SessionResuming {
    using Runner = std::shared_ptr<const AgentRunner>;

    static constexpr std::string_view exitedAtOnce = "The agent exited as soon as it started";
    static constexpr std::size_t narratedCommandLength = 120;
    // The session name of the run that copies a transcript as the sandbox user.
    static constexpr std::string_view transcriptCopyPurpose = "corvanta-restore";

    ConversationBackups backups; // also the transcripts and the state record
    TerminalSchemes schemes;
    std::function<Runner(AgentKind)> runner;
    LaunchReporter progress = silentLaunchReporter;

    // The terminal server: close every workspace of a name, start one running a command line.
    std::function<void(const std::string& sessionName)> killSession;
    std::function<void(const std::string& sessionName, const std::string& directory,
                       const std::string& command)>
        newSession;
    // Whether the session's agent is still there a moment after the start; then, until it is ready.
    std::function<bool(const std::string& sessionName)> isRunning;
    std::function<void(const std::string& sessionName)> awaitReady;
    // The agent tool's version (none when it cannot tell) and the clearing of its download quarantine.
    std::function<std::optional<std::string>(AgentKind)> probeVersion;
    std::function<void(AgentKind)> clearQuarantine;
    std::function<void(const std::string& worktreePath)> clearIntentionalClose;
    // A free branch named from a prompt, and a new worktree on it (its path).
    std::function<std::string(const Repository&, const std::string& prompt)> availableBranch;
    std::function<std::string(const Repository&, const std::string& branch,
                              const std::optional<std::string>& base)>
        createWorktreePath;
    std::function<Date()> now = [] { return Date::now(); };

    void resumeWorktree(const Worktree& worktree) const;
    // The session names started.
    std::string resumePast(const TranscriptSession& session, const Worktree& worktree) const;
    std::string resumeInNewWorktree(const TranscriptSession& session, const Repository& repository) const;

    // The recorded conversation, up to three recent transcripts of the agent, and a fresh start.
    std::vector<std::string> resumeCommands(const std::string& sessionName, AgentKind agent,
                                            const std::string& worktreePath) const;
    // Tries each command line until an agent keeps running; throws the last start's error, or
    // CommandError "The agent exited as soon as it started".
    void start(const std::string& sessionName, const std::string& directory,
               const std::vector<std::string>& commands) const;

    // "Trying `" and the command line's first 120 characters, then "`".
    static std::string tryingNarration(std::string_view command);

private:
    const MetadataStore& store() const { return backups.past.store; }
    void prepareStart(const std::string& sessionName, const std::string& directory) const;
    void remember(const std::string& sessionName, const std::string& worktreePath,
                  const std::string& resumeID) const;
    void copyTranscript(const TranscriptSession& session, const std::string& worktreePath,
                        const AgentRunner& runner) const;
};

} // namespace corvanta
