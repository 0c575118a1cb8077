#pragma once

#include "CorvantaData/Agents/ConversationBackup.h"
#include "CorvantaData/Sessions/Conversations/PastSessions.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"

#include <functional>
#include <string>
#include <vector>

namespace corvanta {

// When a worktree's current conversation is copied to the backup folder: on close and resume, and
// for running sessions at most once an hour per worktree. Nothing here fails towards the caller.
struct ConversationBackups {
    static constexpr double interval = 3600; // seconds between periodic checks of one worktree

    PastSessions past;
    std::function<Date()> now = [] { return Date::now(); };
    // Takes the user-visible message of a transcript too large to back up.
    std::function<void(const std::string& message)> reportError = ConversationBackup::defaultReporter();

    // A backup over the folder chosen now (the synchronised one may come and go), reporting here.
    ConversationBackup backup() const;

    // Copies the worktree's newest conversation, if any.
    void backUpConversation(const Worktree& worktree) const;
    // Backs up each running session's worktree last checked an hour ago or more, and stamps every
    // worktree it checked, with or without a transcript.
    void backUpRunningConversations(const std::vector<RepositoryGroup>& groups) const;

private:
    bool storeNewest(const Worktree& worktree) const;
};

} // namespace corvanta
