#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/Sessions/Panes/SessionPane.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Sessions/AgentSession.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta {

// The small operations on a worktree that has, or had, an agent session: seen, unread and
// closed-by-the-user marks in the state record, questions about its session, dropped files and the
// agent's outstanding work. Record writes that fail are dropped.
struct SessionState {
    // A terminal-server snapshot row: the session name and its pane.
    using SnapshotRow = std::pair<std::string, std::string>;

    static constexpr int copiedOutputLines = 5000;
    static constexpr int agentReadyMilliseconds = 20000;
    static constexpr std::string_view defaultCommitMessage = "Commit outstanding agent work";
    static constexpr std::string_view noCommitYet = "There is no commit here yet to add these changes to.";

    MetadataStore store;
    WorkspacePaths paths;
    GitClient git;

    // The terminal server: its panes (empty when it cannot be asked), its snapshot rows (none when
    // it cannot be asked), a pane's recent text, and the wait for a pane's agent to change state.
    std::function<std::vector<SessionPane>()> panes{};
    std::function<std::optional<std::vector<SnapshotRow>>()> snapshotRows{};
    std::function<std::optional<std::string>(const std::string& paneID, int lines)> readPane{};
    std::function<bool(const std::string& paneID, std::optional<AgentActivity> from, int timeoutMilliseconds,
                       std::stop_token stop)>
        waitForAgentChangeOfPane{};
    // Typing into a session's pane (throws, for example when no pane carries the name), the wait
    // for a session's agent to report a state, and the words that attach a terminal to a pane.
    std::function<void(const std::string& text, const std::string& sessionName)> typeIntoSession{};
    std::function<bool(const std::string& sessionName, int timeoutMilliseconds)> waitForAgentOfSession{};
    std::function<std::vector<std::string>(const std::string& paneID)> attachCommandOfPane{};
    // The close-out steps of a session the user closes: the conversation backup, the resume
    // identifier and closing its terminal-server workspace (waited for). Each reports nothing.
    std::function<void(const Worktree&)> backUpConversation{};
    std::function<void(const std::string& sessionName, const std::string& worktreePath)> rememberResumeID{};
    std::function<void(const std::string& sessionName)> killSession{};

    void markSeen(const std::string& worktreePath) const;
    void acknowledgeActivity(const std::string& worktreePath) const;
    void markUnread(const std::string& worktreePath) const;
    void closeSession(const std::string& sessionName, const Worktree& worktree) const;
    bool wasIntentionallyClosed(const std::string& worktreePath) const;
    void clearIntentionalClose(const std::string& worktreePath) const;
    bool hasRecordedSession(const std::string& worktreePath) const;
    bool hasLiveSession(const std::string& worktreePath) const;
    std::optional<std::string> readOutput(const std::string& sessionName) const;
    bool waitForAgentChange(const AgentSession& session, int timeoutMilliseconds,
                            std::stop_token stop = {}) const;
    // Sends `text` to the session's pane; the server's error is thrown unchanged.
    void typeText(const std::string& text, const std::string& sessionName) const;
    // Waits up to `agentReadyMilliseconds` for the session's agent to report a state; whether it did
    // is of no interest to the callers.
    void waitForAgentReady(const std::string& sessionName) const;
    // The words of the process that attaches a terminal pane to the server's pane.
    std::vector<std::string> attachCommand(const std::string& paneID) const;

    // Copies a file dropped onto a pane where the sandbox user can read it; returns the copy's path.
    // Throws the file system's error.
    std::string stageDroppedFile(const std::string& path) const;
    // The staged copy's name after "drop-", a UUID and "-": the dropped name with control characters
    // (C0, DEL, and C1 written in UTF-8) each replaced by "_", since it is typed into the agent's pane.
    static std::string stagedName(std::string_view droppedPath);

    // Commits the worktree's changes (only `paths` when given); nothing on a clean worktree. With
    // `reviewed`, only the files the review read (GitClient::ReviewedFilesChanged otherwise).
    void commitOutstanding(const std::string& worktreePath, const std::vector<std::string>& paths,
                           const std::string& message,
                           const std::optional<GitClient::ReviewedFiles>& reviewed = std::nullopt) const;
    // Folds the changes into the last commit, keeping its message. Throws SessionServiceError when
    // there is no commit yet; with `reviewed`, as for the commit.
    void amendOutstanding(const std::string& worktreePath, const std::vector<std::string>& paths,
                          const std::optional<GitClient::ReviewedFiles>& reviewed = std::nullopt) const;
};

} // namespace corvanta
