/*
 * Finds the agent conversations that belong to a worktree or a whole repository, and deletes
 * single ones. Lookups meet in one method that gathers transcripts for a path from the runners'
 * per-directory folders and from the Codex index. The repository-wide list first collects
 * candidate paths from git, the state document and transcript folder names, then looks each up and
 * removes duplicates. Deletion checks the path, tries the removal with this account's rights, and
 * turns to the sandbox account if that fails.
 */
#include "CorvantaData/Sessions/Conversations/PastSessions.h"

#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Sessions/SessionName.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace corvanta {

namespace fs = std::filesystem;

namespace {

// Takes the front entry for the live conversation, so the list must arrive newest first and hold
// one agent's sessions only. This is why it is applied before the lists of different agents are
// joined.
void dropNewestOfLive(std::vector<TranscriptSession>& sessions, const std::optional<AgentSession>& live,
                      AgentKind kind) {
    if (live && live->agent == kind && !sessions.empty())
        sessions.erase(sessions.begin());
}

// Stable, so sessions with equal modification times keep the order in which they were gathered.
void sortNewestFirst(std::vector<TranscriptSession>& sessions) {
    std::ranges::stable_sort(sessions, std::greater<>{}, &TranscriptSession::modifiedAt);
}

bool exists(const std::string& path) {
    std::error_code ignored;
    // Does not follow a final link, so a dangling link still exists. Errors other than not found
    // also count as existing, which keeps an unreadable path from being taken for a removed
    // worktree.
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

// A directory that cannot be opened gives an empty list, and an error on the way ends the walk
// with the names read so far. Sorting is needed because directory iteration has no defined order.
std::vector<std::string> sortedEntryNames(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::ranges::sort(names);
    return names;
}

} // namespace

std::string PastSessions::worktreesDirectory() const {
    static const InMemoryUserDefaults none;
    return paths.worktreesDirectory(defaults ? *defaults : none);
}

std::vector<TranscriptSession>
PastSessions::sessionsInDirectories(const std::string& worktreePath,
                                    const std::optional<AgentSession>& liveSession) const {
    std::vector<TranscriptSession> found;
    for (const auto& runner : runners) {
        // Only runners that keep transcripts per working directory can be asked by folder; Codex
        // sessions are added from the index after the loop.
        if (!runner->scopesTranscriptsByWorkingDirectory())
            continue;
        auto directory = runner->transcriptDirectory(worktreePath, paths.sandboxHome);
        if (!directory)
            continue;
        auto sessions = transcripts.sessions(*directory, runner->kind());
        dropNewestOfLive(sessions, liveSession, runner->kind());
        found.insert(found.end(), sessions.begin(), sessions.end());
    }
    auto codex = codexIndex.sessions(codexRoot(), worktreePath);
    dropNewestOfLive(codex, liveSession, AgentKind::codexCLI);
    found.insert(found.end(), codex.begin(), codex.end());
    return found;
}

std::vector<TranscriptSession>
PastSessions::pastSessions(const Worktree& worktree, const std::optional<AgentSession>& liveSession) const {
    auto sessions = sessionsInDirectories(worktree.path, liveSession);
    // Sessions of deleted worktrees have no worktree left to show them, so they are listed with
    // the repository's main checkout.
    if (worktree.path == worktree.repositoryPath) {
        auto orphaned = orphanedSessions(worktree.repositoryName);
        sessions.insert(sessions.end(), orphaned.begin(), orphaned.end());
    }
    // The gathered list is a series of blocks by path and agent, so it must be sorted as a whole.
    sortNewestFirst(sessions);
    return sessions;
}

std::vector<TranscriptSession> PastSessions::orphanedSessions(const std::string& repositoryName) const {
    auto slug = SessionName::slug(repositoryName);
    std::vector<TranscriptSession> found;
    for (const auto& [path, sessionName] : store.load().sessionsByWorktree) {
        // Matches by the repository slug in the recorded session name, and takes only paths that
        // no longer exist, since an existing worktree lists its own sessions.
        if (SessionName::repositorySlug(sessionName) != slug || exists(path))
            continue;
        auto sessions = sessionsInDirectories(path, std::nullopt);
        found.insert(found.end(), sessions.begin(), sessions.end());
    }
    return found;
}

std::vector<PastSessions::RepositorySession>
PastSessions::repositorySessions(const Repository& repository) const {
    std::vector<std::string> list{repository.path};
    // Guards the candidate list against duplicates while the vector keeps the order: repository,
    // git worktrees, recorded paths, derived paths. That order matters below, where the first path
    // to yield a session becomes its owner.
    std::set<std::string> seen{repository.path};
    auto add = [&](const std::string& path) {
        if (seen.insert(path).second)
            list.push_back(path);
    };
    try {
        for (const auto& worktree : git.worktrees(repository))
            add(worktree.path);
    } catch (...) {
        // A failing listing gives no candidates.
    }
    auto slug = SessionName::slug(repository.name);
    std::vector<std::string> recorded;
    for (const auto& [path, sessionName] : store.load().sessionsByWorktree)
        if (SessionName::repositorySlug(sessionName) == slug)
            recorded.push_back(path);
    std::ranges::sort(recorded);
    std::ranges::for_each(recorded, add);

    // Paths derived from folder names are guesses, because a hyphen in the name may stand for a
    // separator. A guess is dropped when a known path already has the same transcript folder name;
    // otherwise one folder would be read under two paths.
    std::set<std::string> names;
    for (const auto& path : list)
        if (auto name = encodedTranscriptName(path))
            names.insert(*name);
    for (const auto& derived : transcriptWorktreePaths(worktreeContainers(list))) {
        auto name = encodedTranscriptName(derived);
        if (!seen.contains(derived) && !(name && names.contains(*name)))
            add(derived);
    }

    std::vector<RepositorySession> found;
    std::set<std::string> ids;
    // The same session id can turn up under several paths; only the first is kept, so known paths
    // win over derived ones.
    for (const auto& path : list)
        for (auto& session : sessionsInDirectories(path, std::nullopt))
            if (ids.insert(session.id).second)
                found.push_back(RepositorySession{std::move(session), path});
    std::ranges::stable_sort(found, std::greater<>{},
                             [](const RepositorySession& entry) { return entry.session.modifiedAt; });
    return found;
}

// The first runner that scopes by directory decides. If it has no folder for the path the answer
// is none, and later runners are not tried.
std::optional<std::string> PastSessions::encodedTranscriptName(const std::string& path) const {
    for (const auto& runner : runners) {
        if (!runner->scopesTranscriptsByWorkingDirectory())
            continue;
        auto directory = runner->transcriptDirectory(path, paths.sandboxHome);
        if (!directory)
            return std::nullopt;
        return fileio::nameOf(*directory);
    }
    return std::nullopt;
}

std::vector<std::string> PastSessions::worktreeContainers(const std::vector<std::string>& paths) const {
    // The trailing slash keeps a sibling that merely shares the beginning of the name from
    // matching. With root /w/, the path /w/app/fix gives the container /w/app, and a second
    // worktree under /w/app adds nothing.
    auto root = worktreesDirectory() + "/";
    std::vector<std::string> containers;
    for (const auto& path : paths) {
        if (!path.starts_with(root))
            continue;
        std::string_view rest(path);
        rest.remove_prefix(root.size());
        while (rest.starts_with('/'))
            rest.remove_prefix(1);
        auto first = rest.substr(0, rest.find('/'));
        if (first.empty())
            continue;
        auto container = root + std::string(first);
        if (std::ranges::find(containers, container) == containers.end())
            containers.push_back(container);
    }
    return containers;
}

std::vector<std::string>
PastSessions::transcriptWorktreePaths(const std::vector<std::string>& containers) const {
    std::vector<std::string> derived;
    for (const auto& runner : runners) {
        if (!runner->scopesTranscriptsByWorkingDirectory())
            continue;
        for (const auto& container : containers) {
            auto directory = runner->transcriptDirectory(container, paths.sandboxHome);
            if (!directory)
                continue;
            // The hyphen stands where the slash after the container was, and it excludes the
            // container's own folder. For container /w/app with folder name x, the entry x-fix-a
            // gives /w/app/fix-a, even if the worktree was really fix/a.
            auto prefix = fileio::nameOf(*directory) + "-";
            for (const auto& name : sortedEntryNames(fileio::parentOf(*directory)))
                if (name.starts_with(prefix))
                    derived.push_back(container + "/" + name.substr(prefix.size()));
        }
    }
    return derived;
}

std::vector<TranscriptEntry> PastSessions::transcriptEntries(const TranscriptSession& session) const {
    return transcripts.entries(session.path);
}

void PastSessions::deleteConversation(const TranscriptSession& session) const {
    const auto& path = session.path;
    // Must come first: a refused path throws before either way of removal is tried.
    if (auto refusal = SandboxRemoval::transcriptRefusal(path, paths.sandboxHome))
        throw CommandError("rm -f " + path, ProcessResult{1, "", "Not deleted: " + *refusal, false});
    // The agent writes its home: the folders on the way are walked without following a link, so a
    // link swapped in after the check cannot lead the removal into one of this account's folders.
    bool removed = false;
    try {
        if (auto folder = SharedFolder::openParent({paths.sandboxHome}, path))
            folder->removeEntry(fileio::nameOf(path));
        // Also reached when no parent folder was opened: that counts as done, and the sandbox
        // account is not asked.
        removed = true;
    } catch (const SharedFolder::LinkOnTheWay& error) {
        // A link on the way ends the deletion here; it must not fall through to the second removal
        // by path.
        throw CommandError("rm -f " + path,
                           ProcessResult{1, "", std::string("Not deleted: ") + error.what(), false});
    } catch (const std::system_error&) {
        // What this account may not remove, the sandbox account may.
    }
    if (!removed) {
        auto result = removal.run("rm -f", path);
        if (!result.succeeded())
            throw CommandError("rm -f " + path, result);
    }
    // Codex's index reuses its last walk for a second; the list that follows must not offer it.
    codexIndex.forget(path);
}

} // namespace corvanta
