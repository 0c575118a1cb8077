#pragma once

#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Sessions/TranscriptSession.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// Keeps a copy of one conversation transcript per worktree, with a small JSON index beside it, for
// people to read: "<root>/<key>/conversation.<extension>" and "conversation.json". Nothing here
// fails towards the caller; a transcript too large to copy is reported through `reportError`.
struct ConversationBackup {
    // Transcripts lie in the agent's home, where a file of any size (a sparse one costs the agent
    // nothing) may stand: a larger one is not copied.
    static constexpr std::uint64_t copyByteLimit = 256u << 20;
    // The index is ours, but small: a larger file is not one.
    static constexpr std::size_t indexByteLimit = 64u << 10;

    std::string directory;   // the backup root
    std::string sandboxHome; // where the agents' transcripts lie; a transcript elsewhere is none
    // Takes a user-visible error message; by default the diagnostic log's message file.
    std::function<void(const std::string& message)> reportError = defaultReporter();

    // The synchronised folder when there is one, else the application folder's "conversations".
    explicit ConversationBackup(const WorkspacePaths& paths);

    // A folder synchronised with the user's other devices; there is none on this platform.
    static std::optional<std::string> cloudDirectory();
    static std::function<void(const std::string&)> defaultReporter();

    // Copies the regular transcript file (atomically, keeping its modification date) and writes the
    // index, unless the copy is at least as new as the transcript. The transcript is reached from the
    // sandbox home folder by folder without following a link. A transcript that is gone, lies outside
    // that home or behind a link, or is not a regular file, changes nothing; one larger than
    // `copyByteLimit` changes nothing and is reported.
    void store(const TranscriptSession& session, const Worktree& worktree) const;
    // Removes the worktree's backup folder with everything in it, and its folder of the earlier
    // layout when that folder's index names this repository and branch.
    void forget(const Worktree& worktree) const;

    // The worktree's folder name: the repository's name and the branch, each with "%", "/" and NUL
    // written as "%25", "%2F" and "%00", joined by "%%". No two repository-and-branch pairs share one.
    static std::string key(const Worktree& worktree);
    // The folder name of the earlier layout, which several branches could share: the repository's
    // name, "-" and the branch, each "/" and then each space written as "-".
    static std::string slug(const Worktree& worktree);
    std::string path(const Worktree& worktree, std::string_view extension) const;
    void writeIndex(const TranscriptSession& session, const Worktree& worktree) const;

private:
    // Whether the folder of the earlier layout holds this worktree's backup, by its index.
    bool holdsEarlierBackup(const Worktree& worktree) const;
    // Moves a backup of the earlier layout to the worktree's key, when there is one and nothing is
    // at the key yet.
    void adoptEarlierBackup(const Worktree& worktree) const;
};

} // namespace corvanta
