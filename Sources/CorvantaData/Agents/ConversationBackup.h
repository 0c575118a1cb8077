#pragma once

#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Sessions/TranscriptSession.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// Keeps a copy of one conversation transcript per worktree, with a small JSON index beside it, for
// people to read: "<root>/<repository>-<branch>/conversation.<extension>" and "conversation.json".
// Nothing here reports a failure.
struct ConversationBackup {
    std::string directory; // the backup root

    // The synchronised folder when there is one, else the application folder's "conversations".
    explicit ConversationBackup(const WorkspacePaths& paths);
    explicit ConversationBackup(std::string directory) : directory(std::move(directory)) {}

    // A folder synchronised with the user's other devices; there is none on this platform.
    static std::optional<std::string> cloudDirectory();

    // Copies the transcript (atomically, keeping its modification date) and writes the index, unless
    // the copy is at least as new as the transcript. A transcript that is gone changes nothing.
    void store(const TranscriptSession& session, const Worktree& worktree) const;
    // Removes the worktree's backup folder with everything in it.
    void forget(const Worktree& worktree) const;

    // The repository's name, "-" and the branch, each "/" and then each space written as "-".
    static std::string slug(const Worktree& worktree);
    std::string path(const Worktree& worktree, std::string_view extension) const;
    void writeIndex(const TranscriptSession& session, const Worktree& worktree) const;
};

} // namespace corvanta
