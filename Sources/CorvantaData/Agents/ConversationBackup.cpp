#include "CorvantaData/Agents/ConversationBackup.h"

#include "CorvantaData/Agents/AgentFiles.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Kit/Json.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

std::string_view extensionOf(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Copies the regular file at `source` to `destination` through a private temporary file beside it,
// with the source's modification date, so that no half-written copy is ever seen.
void copyFile(const std::string& source, const std::string& destination) {
    int input = AgentFiles::openRegular(source);
    if (input < 0)
        return;
    struct stat info {};
    fstat(input, &info);
    std::string temporary =
        fileio::parentOf(destination) + "/." + fileio::nameOf(destination) + "." + makeUuid();
    int output = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (output < 0) {
        close(input);
        return;
    }
    bool copied = true;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t count = read(input, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            copied = false;
        if (count <= 0)
            break;
        if (!fileio::writeAll(output, std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
            copied = false;
            break;
        }
    }
    close(input);
    timespec times[2] = {info.st_atim, info.st_mtim};
    copied = copied && futimens(output, times) == 0;
    copied = close(output) == 0 && copied;
    if (!copied || rename(temporary.c_str(), destination.c_str()) != 0)
        unlink(temporary.c_str());
}

} // namespace

ConversationBackup::ConversationBackup(const WorkspacePaths& paths)
    : directory(cloudDirectory().value_or(paths.appDirectory + "/conversations")) {}

std::optional<std::string> ConversationBackup::cloudDirectory() {
    return std::nullopt;
}

std::string ConversationBackup::slug(const Worktree& worktree) {
    std::string slug = worktree.repositoryName + "-" + worktree.branch;
    std::replace(slug.begin(), slug.end(), '/', '-');
    std::replace(slug.begin(), slug.end(), ' ', '-');
    return slug;
}

std::string ConversationBackup::path(const Worktree& worktree, std::string_view extension) const {
    return directory + "/" + slug(worktree) + "/conversation." +
           std::string(extension.empty() ? "jsonl" : extension);
}

void ConversationBackup::store(const TranscriptSession& session, const Worktree& worktree) const {
    const auto& source = session.path;
    auto destination = path(worktree, extensionOf(source));
    struct stat sourceInfo {
    }, copyInfo{};
    if (lstat(source.c_str(), &sourceInfo) != 0)
        return;
    if (lstat(destination.c_str(), &copyInfo) == 0) {
        auto later = [](const timespec& a, const timespec& b) {
            return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
        };
        if (!later(sourceInfo.st_mtim, copyInfo.st_mtim))
            return; // the copy is current
    }
    std::error_code ignored;
    std::filesystem::create_directories(fileio::parentOf(destination), ignored);
    unlink(destination.c_str());
    copyFile(source, destination);
    writeIndex(session, worktree);
}

void ConversationBackup::forget(const Worktree& worktree) const {
    std::error_code ignored;
    std::filesystem::remove_all(directory + "/" + slug(worktree), ignored);
}

void ConversationBackup::writeIndex(const TranscriptSession& session, const Worktree& worktree) const {
    Json index = Json::object();
    json::set(index, "agent", session.agent == AgentKind::claudeCode ? "claudeCode" : "codexCLI");
    json::set(index, "branch", worktree.branch);
    json::set(index, "repository", worktree.repositoryName);
    json::set(index, "repositoryPath", worktree.repositoryPath);
    json::set(index, "resumeID", session.resumeID);
    json::set(index, "sourcePath", session.path);
    json::set(index, "storedAt", Date::now());
    json::set(index, "worktreePath", worktree.path);
    fileio::writeAtomically(directory + "/" + slug(worktree) + "/conversation.json", json::dump(index));
}

} // namespace corvanta
