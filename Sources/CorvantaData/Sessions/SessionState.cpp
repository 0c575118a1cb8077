#include "CorvantaData/Sessions/SessionState.h"

#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Kit/Uuid.h"
#include "CorvantaDomain/Sessions/SessionName.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvanta {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::system_error lastError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Copies one regular file into a new file that must not exist yet; a link planted at the
// destination is refused rather than followed.
void copyFile(const std::string& from, const std::string& to) {
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        throw lastError(from);
    int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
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
            auto error = lastError(to);
            ::close(source);
            ::close(target);
            ::unlink(to.c_str());
            throw error;
        }
        if (count == 0)
            break;
    }
    ::close(source);
    if (::close(target) != 0)
        throw lastError(to);
}

} // namespace

void SessionState::markSeen(const std::string& worktreePath) const {
    store.update([&](AppMetadata& record) {
        record.seenAt[worktreePath] = Date::now();
        std::erase(record.unreadMarks, worktreePath);
    });
}

void SessionState::acknowledgeActivity(const std::string& worktreePath) const {
    store.update([&](AppMetadata& record) { record.seenAt[worktreePath] = Date::now(); });
}

void SessionState::markUnread(const std::string& worktreePath) const {
    store.update([&](AppMetadata& record) {
        if (!contains(record.unreadMarks, worktreePath))
            record.unreadMarks.push_back(worktreePath);
    });
}

void SessionState::closeSession(const std::string& sessionName, const Worktree& worktree) const {
    if (backUpConversation)
        backUpConversation(worktree);
    if (rememberResumeID)
        rememberResumeID(sessionName, worktree.path);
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
    return store.load().sessionsByWorktree.contains(worktreePath);
}

bool SessionState::hasLiveSession(const std::string& worktreePath) const {
    auto metadata = store.load();
    auto recorded = metadata.sessionsByWorktree.find(worktreePath);
    for (const auto& pane : panes ? panes() : std::vector<SessionPane>{}) {
        if (!SessionName::isCorvanta(pane.sessionName) || pane.isFinished)
            continue;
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
    if (row == rows->end() || !readPane)
        return std::nullopt;
    return readPane(row->second, copiedOutputLines);
}

bool SessionState::waitForAgentChange(const AgentSession& session, int timeoutMilliseconds,
                                      std::stop_token stop) const {
    if (!session.paneID || !waitForAgentChangeOfPane)
        return false;
    return waitForAgentChangeOfPane(*session.paneID, session.activity, timeoutMilliseconds, std::move(stop));
}

void SessionState::typeText(const std::string& text, const std::string& sessionName) const {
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
    if (name.empty())
        name = path.parent_path().filename().string();
    std::string typed;
    typed.reserve(name.size());
    for (std::size_t at = 0; at < name.size(); ++at) {
        auto byte = static_cast<unsigned char>(name[at]);
        // U+0080 to U+009F in UTF-8: C1 controls, which a terminal obeys as it does C0 ones.
        if (byte == 0xc2 && at + 1 < name.size() &&
            (static_cast<unsigned char>(name[at + 1]) & 0xe0) == 0x80) {
            typed += '_';
            ++at;
            continue;
        }
        typed += byte < 0x20 || byte == 0x7f ? '_' : name[at];
    }
    return typed;
}

std::string SessionState::stageDroppedFile(const std::string& path) const {
    auto folder = paths.sharedWorkspace + "/tmp";
    std::filesystem::create_directories(folder);
    // Agents write the shared workspace: a link there could send the copy anywhere.
    if (std::filesystem::is_symlink(folder))
        throw std::filesystem::filesystem_error("staging folder is a link", folder,
                                                std::make_error_code(std::errc::not_a_directory));
    auto destination = folder + "/drop-" + makeUuid() + "-" + stagedName(path);
    if (std::filesystem::is_directory(path))
        std::filesystem::copy(path, destination,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::copy_symlinks);
    else
        copyFile(path, destination);
    return destination;
}

void SessionState::commitOutstanding(const std::string& worktreePath, const std::vector<std::string>& paths,
                                     const std::string& message) const {
    if (!git.isDirty(worktreePath))
        return;
    auto text = GitClient::trimmed(message);
    if (text.empty())
        text = defaultCommitMessage;
    if (paths.empty())
        git.commitAll(worktreePath, text);
    else
        git.commit(worktreePath, paths, text);
}

void SessionState::amendOutstanding(const std::string& worktreePath,
                                    const std::vector<std::string>& paths) const {
    if (!git.commitHash("HEAD", worktreePath))
        throw SessionServiceError(std::string(noCommitYet));
    if (!git.isDirty(worktreePath))
        return;
    git.amend(worktreePath, paths, std::nullopt);
}

} // namespace corvanta
