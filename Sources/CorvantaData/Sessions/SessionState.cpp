/*
 * Keeps a worktree's session marks in the state record, answers questions about its terminal
 * session, stages dropped files and commits outstanding work. Marks are changed inside a store
 * update, while questions load the record anew. The terminal side is reached through function
 * members, several of which may be unset and then count as no answer or nothing to do. Staging
 * runs from stageDroppedFile into copyEntry, which hands on to copyFile or copyFolder, and
 * copyFolder calls copyEntry again for the files and folders it finds. The open source descriptor
 * is handed down that chain, and whoever receives it must close it.
 */
#include "CorvantaData/Sessions/SessionState.h"

#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Kit/Uuid.h"
#include "CorvantaDomain/Sessions/SessionName.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvanta {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Reads errno as it stands, so it has to run before any close or other call that may overwrite it;
// that is why the copy functions build the error first and clean up afterwards.
std::system_error lastError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

void closeAll(std::initializer_list<int> descriptors) {
    for (int descriptor : descriptors)
        if (descriptor >= 0)
            ::close(descriptor);
}

// Copies the open regular file `source` into the new entry `name` of `into`: an entry already there,
// a link planted under the name included, is refused rather than followed.
void copyFile(int source, const std::string& from, const SharedFolder& into, const std::string& name,
              mode_t mode) {
    auto to = into.path() + "/" + name;
    // `source` belongs to this function, which closes it when the new entry is refused, when a
    // read or write fails, and at the end of the file.
    int target = into.createFile(name, mode);
    if (target < 0) {
        auto error = lastError(to);
        ::close(source);
        throw error;
    }
    char buffer[65536];
    while (true) {
        auto count = ::read(source, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 || (count > 0 && !fileio::writeAll(target, std::string_view(buffer, count)))) {
            // The error names the side that failed: the original's path for a read, the copy's
            // path for a write.
            auto error = lastError(count < 0 ? from : to);
            closeAll({source, target});
            throw error;
        }
        if (count == 0)
            break;
    }
    ::close(source);
    // Some file systems report a failed write only on close, so the copy counts as made only when
    // this succeeds too.
    if (::close(target) != 0)
        throw lastError(to);
}

void copyEntry(int source, const std::string& from, const SharedFolder& into, const std::string& name,
               mode_t fileMode);

// The entries of the open folder `source` into `into`, each as it is: links are copied as links,
// never followed.
void copyFolder(int source, const std::string& from, const SharedFolder& into) {
    // On success the directory stream owns `source` and closedir closes it; on failure the
    // descriptor is still this function's to close.
    DIR* entries = ::fdopendir(source);
    if (!entries) {
        auto error = lastError(from);
        ::close(source);
        throw error;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closing(entries, ::closedir);
    while (true) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        auto* entry = ::readdir(entries);
        if (!entry) {
            if (errno != 0)
                throw lastError(from);
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        auto path = from + "/" + name;
        struct stat info {};
        if (::fstatat(::dirfd(entries), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            throw lastError(path);
        if (S_ISLNK(info.st_mode)) {
            std::string target(PATH_MAX, '\0');
            auto length = ::readlinkat(::dirfd(entries), name.c_str(), target.data(), target.size());
            if (length < 0)
                throw lastError(path);
            // readlinkat adds no terminating null and returns the length, so the buffer is cut to
            // it: a link to "../a" returns 4 and leaves those four characters.
            target.resize(static_cast<std::size_t>(length));
            into.makeLink(name, target);
            continue;
        }
        // The entry may have been swapped since it was examined: O_NOFOLLOW makes the open fail on
        // a link, and O_NONBLOCK keeps it from waiting on a named pipe.
        int next = ::openat(::dirfd(entries), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (next < 0)
            throw lastError(path);
        // copyEntry takes over `next`. The mask keeps only the permission bits, so 04755 becomes
        // 0755 and the set-user-ID bit is not carried over.
        copyEntry(next, path, into, name, info.st_mode & 0777);
    }
}

// Copies the open `source`, a regular file or a folder, into the new entry `name` of `into`.
void copyEntry(int source, const std::string& from, const SharedFolder& into, const std::string& name,
               mode_t fileMode) {
    struct stat info {};
    // The type is read from the open descriptor rather than the path, so it is that of the very
    // object about to be copied.
    if (::fstat(source, &info) != 0) {
        auto error = lastError(from);
        ::close(source);
        throw error;
    }
    if (S_ISDIR(info.st_mode)) {
        // The lambda lets `source` be closed when the folder cannot be made; after that, closing
        // is copyFolder's task. `fileMode` plays no part for a folder.
        auto folder = [&] {
            try {
                return into.makeFolder(name);
            } catch (...) {
                ::close(source);
                throw;
            }
        }();
        copyFolder(source, from, folder);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(source);
        throw std::system_error(EINVAL, std::generic_category(), from + " is not a regular file or a folder");
    }
    copyFile(source, from, into, name, fileMode);
}

} // namespace

void SessionState::markSeen(const std::string& worktreePath) const {
    // The seen time and the unread mark change in the same update, so the record is not stored
    // with only one of them done.
    store.update([&](AppMetadata& record) {
        record.seenAt[worktreePath] = Date::now();
        std::erase(record.unreadMarks, worktreePath);
    });
}

void SessionState::acknowledgeActivity(const std::string& worktreePath) const {
    // Unlike markSeen, this leaves an unread mark in place.
    store.update([&](AppMetadata& record) { record.seenAt[worktreePath] = Date::now(); });
}

void SessionState::markUnread(const std::string& worktreePath) const {
    store.update([&](AppMetadata& record) {
        // The list holds a path at most once, however often it is marked.
        if (!contains(record.unreadMarks, worktreePath))
            record.unreadMarks.push_back(worktreePath);
    });
}

void SessionState::closeSession(const std::string& sessionName, const Worktree& worktree) const {
    if (backUpConversation)
        backUpConversation(worktree);
    if (rememberResumeID)
        rememberResumeID(sessionName, worktree.path);
    // The mark is made before the session is killed, so whoever notices that the session has gone
    // can already find that it was closed on purpose. The backup and the resume identifier also
    // come first, while the session still exists.
    store.update([&](AppMetadata& record) {
        if (!contains(record.intentionallyClosed, worktree.path))
            record.intentionallyClosed.push_back(worktree.path);
    });
    if (killSession)
        killSession(sessionName);
}

bool SessionState::wasIntentionallyClosed(const std::string& worktreePath) const {
    return contains(store.load().intentionallyClosed, worktreePath);
}

void SessionState::clearIntentionalClose(const std::string& worktreePath) const {
    store.update([&](AppMetadata& record) { std::erase(record.intentionallyClosed, worktreePath); });
}

bool SessionState::hasRecordedSession(const std::string& worktreePath) const {
    // Tells only that a session name is on record; hasLiveSession is the one that asks the
    // terminal server.
    return store.load().sessionsByWorktree.contains(worktreePath);
}

bool SessionState::hasLiveSession(const std::string& worktreePath) const {
    auto metadata = store.load();
    auto recorded = metadata.sessionsByWorktree.find(worktreePath);
    // With no `panes` function, or an empty answer from it, the result is false. Finished panes
    // and those of foreign sessions do not count.
    for (const auto& pane : panes ? panes() : std::vector<SessionPane>{}) {
        if (!SessionName::isCorvanta(pane.sessionName) || pane.isFinished)
            continue;
        // Either match is enough: the session recorded for this worktree, or a pane whose current
        // path is exactly the worktree's, which also finds a session missing from the record.
        if (recorded != metadata.sessionsByWorktree.end() && recorded->second == pane.sessionName)
            return true;
        if (pane.currentPath == worktreePath)
            return true;
    }
    return false;
}

std::optional<std::string> SessionState::readOutput(const std::string& sessionName) const {
    auto rows = snapshotRows ? snapshotRows() : std::nullopt;
    if (!rows)
        return std::nullopt;
    auto row = std::find_if(rows->begin(), rows->end(),
                            [&](const SnapshotRow& r) { return r.first == sessionName; });
    // No result can mean that the server gave no snapshot, that no row carries the name, or that
    // there is no way to read a pane.
    if (row == rows->end() || !readPane)
        return std::nullopt;
    return readPane(row->second, copiedOutputLines);
}

bool SessionState::waitForAgentChange(const AgentSession& session, int timeoutMilliseconds,
                                      std::stop_token stop) const {
    // False comes back at once, without waiting out the timeout, when the session has no pane or
    // no wait function is set. Otherwise the activity in `session` is the state to wait for a
    // change from.
    if (!session.paneID || !waitForAgentChangeOfPane)
        return false;
    return waitForAgentChangeOfPane(*session.paneID, session.activity, timeoutMilliseconds, std::move(stop));
}

void SessionState::typeText(const std::string& text, const std::string& sessionName) const {
    // Called without a check, so the function must be set: an empty std::function throws
    // std::bad_function_call.
    typeIntoSession(text, sessionName);
}

void SessionState::waitForAgentReady(const std::string& sessionName) const {
    if (waitForAgentOfSession)
        waitForAgentOfSession(sessionName, agentReadyMilliseconds);
}

std::vector<std::string> SessionState::attachCommand(const std::string& paneID) const {
    return attachCommandOfPane(paneID);
}

std::string SessionState::stagedName(std::string_view droppedPath) {
    std::filesystem::path path{std::string(droppedPath)};
    auto name = path.filename().string();
    // A trailing slash leaves the file name empty: "/a/b/" has the parent "/a/b", which gives "b".
    // For "/" the name stays empty.
    if (name.empty())
        name = path.parent_path().filename().string();
    std::string typed;
    typed.reserve(name.size());
    for (std::size_t at = 0; at < name.size(); ++at) {
        auto byte = static_cast<unsigned char>(name[at]);
        // U+0080 to U+009F in UTF-8: C1 controls, which a terminal obeys as it does C0 ones.
        if (byte == 0xc2 && at + 1 < name.size() &&
            (static_cast<unsigned char>(name[at + 1]) & 0xe0) == 0x80) {
            // Both bytes become a single "_": C2 9B is replaced, while C2 A0, a no-break space,
            // fails the mask test and is kept.
            typed += '_';
            ++at;
            continue;
        }
        // Bytes from 0x80 up pass unchanged, so other UTF-8 text survives: "é\n" becomes "é_".
        typed += byte < 0x20 || byte == 0x7f ? '_' : name[at];
    }
    return typed;
}

std::string SessionState::stageDroppedFile(const std::string& path) const {
    // Agents write the shared workspace: the folder is reached, and the copy made, through
    // descriptors, so a link planted or swapped in on the way cannot send the copy anywhere else.
    auto folder = SharedFolder::open(paths.sharedWorkspace, "tmp");
    // The fresh UUID keeps two drops of the same file apart, which matters because an entry
    // already there is refused rather than overwritten.
    auto name = "drop-" + makeUuid() + "-" + stagedName(path);
    // What the user dropped is followed when it is a link; a named pipe is not waited on.
    int source = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (source < 0)
        throw lastError(path);
    // 0640 applies when a single file was dropped; files inside a dropped folder keep their own
    // permission bits. copyEntry closes `source`, so nothing is left to release here.
    copyEntry(source, path, folder, name, 0640);
    return folder.path() + "/" + name;
}

void SessionState::commitOutstanding(const std::string& worktreePath, const std::vector<std::string>& paths,
                                     const std::string& message,
                                     const std::optional<GitClient::ReviewedFiles>& reviewed) const {
    // Reviewed changes that are gone are changed files, not a clean worktree.
    if (!reviewed && !git.isDirty(worktreePath))
        return;
    // A message of nothing but white space counts as none and gets the default.
    auto text = GitClient::trimmed(message);
    if (text.empty())
        text = defaultCommitMessage;
    // An empty list means every change, not no change.
    if (paths.empty())
        git.commitAll(worktreePath, text, reviewed);
    else
        git.commit(worktreePath, paths, text, reviewed);
}

void SessionState::amendOutstanding(const std::string& worktreePath, const std::vector<std::string>& paths,
                                    const std::optional<GitClient::ReviewedFiles>& reviewed) const {
    // This comes before the check for changes, so a repository without a commit throws even when
    // its worktree is clean.
    if (!git.commitHash("HEAD", worktreePath))
        throw SessionServiceError(std::string(noCommitYet));
    if (!reviewed && !git.isDirty(worktreePath))
        return;
    // The absent message is what keeps the last commit's own.
    git.amend(worktreePath, paths, std::nullopt, reviewed);
}

} // namespace corvanta
