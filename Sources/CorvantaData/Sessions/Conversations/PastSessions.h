#pragma once

#include "CorvantaData/Agents/AgentRunner.h"
#include "CorvantaData/Agents/CodexTranscriptIndex.h"
#include "CorvantaData/Agents/TranscriptReader.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/Sessions/Worktrees/SandboxRemoval.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Sessions/AgentSession.h"
#include "CorvantaDomain/Sessions/TranscriptEntry.h"
#include "CorvantaDomain/Sessions/TranscriptSession.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// The conversations the agent tools keep in the sandbox home, found for a worktree, for a main
// checkout (with those of its vanished worktrees) and for a whole repository; read and deleted one
// at a time. Listing never fails: what cannot be read gives fewer entries.
struct PastSessions {
    using Runners = std::vector<std::shared_ptr<const AgentRunner>>;

    struct RepositorySession {
        TranscriptSession session;
        std::string worktreePath;

        bool operator==(const RepositorySession&) const = default;
    };

    WorkspacePaths paths;
    MetadataStore store;
    GitClient git;
    std::shared_ptr<const UserDefaults> defaults; // the worktrees folder is read at every use
    Runners runners;                              // in the service's order
    CodexTranscriptIndex codexIndex{};
    TranscriptReader transcripts{};
    SandboxRemoval removal{};

    // The folder-filed transcripts of each such runner, then Codex's; the live session's newest one
    // of its agent is left out. Not sorted as a whole.
    std::vector<TranscriptSession>
    sessionsInDirectories(const std::string& worktreePath,
                          const std::optional<AgentSession>& liveSession) const;
    // Newest first; a main checkout adds the conversations of its vanished worktrees.
    std::vector<TranscriptSession> pastSessions(const Worktree& worktree,
                                                const std::optional<AgentSession>& liveSession) const;
    // The conversations of recorded worktrees of the repository whose folders are gone, unsorted.
    std::vector<TranscriptSession> orphanedSessions(const std::string& repositoryName) const;
    // Every conversation of the repository's checkout, worktrees, recorded worktrees and vanished
    // worktrees, each once, newest first.
    std::vector<RepositorySession> repositorySessions(const Repository& repository) const;

    std::optional<std::string> encodedTranscriptName(const std::string& path) const;
    // The folders directly under the worktrees folder that hold the paths, in order, each once.
    std::vector<std::string> worktreeContainers(const std::vector<std::string>& paths) const;
    // The worktree paths that transcript folders left behind in the containers.
    std::vector<std::string> transcriptWorktreePaths(const std::vector<std::string>& containers) const;

    std::vector<TranscriptEntry> transcriptEntries(const TranscriptSession& session) const;
    // Deletes the transcript, as the sandbox user when the host user may not. Throws CommandError
    // (also, with nothing run, for a path that is no transcript of the sandbox home) or the runner's error.
    void deleteConversation(const TranscriptSession& session) const;

    std::string codexRoot() const { return paths.sandboxHome + "/.codex/sessions"; }
    std::string worktreesDirectory() const;
};

} // namespace corvanta
