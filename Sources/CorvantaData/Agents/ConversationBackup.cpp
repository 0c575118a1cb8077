#include "CorvantaData/Agents/ConversationBackup.h"

#include "CorvantaData/Agents/AgentFiles.h"
#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanta {

namespace {

std::string_view extensionOf(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::string escaped(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (c == '%')
            result += "%25";
        else if (c == '/')
            result += "%2F";
        else if (c == '\0')
            result += "%00";
        else
            result += c;
    }
    return result;
}

bool later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

enum class Copied { done, failed, tooLarge };

// Copies the open regular file `input` to `destination` through a private temporary file beside it,
// with the source's modification date, so that no half-written copy is ever seen. Stops at `limit`
// bytes: a file that grew past it is not copied.
Copied copyFile(int input, const struct stat& info, const std::string& destination, std::uint64_t limit) {
    std::string temporary =
        fileio::parentOf(destination) + "/." + fileio::nameOf(destination) + "." + makeUuid();
    int output = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (output < 0)
        return Copied::failed;
    auto outcome = Copied::done;
    std::uint64_t total = 0;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t count = read(input, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            outcome = Copied::failed;
        if (count <= 0)
            break;
        total += static_cast<std::uint64_t>(count);
        if (total > limit) {
            outcome = Copied::tooLarge;
            break;
        }
        if (!fileio::writeAll(output, std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
            outcome = Copied::failed;
            break;
        }
    }
    timespec times[2] = {info.st_atim, info.st_mtim};
    if (outcome == Copied::done && futimens(output, times) != 0)
        outcome = Copied::failed;
    if (close(output) != 0 && outcome == Copied::done)
        outcome = Copied::failed;
    // The rename replaces an older copy only once the new one is whole.
    if (outcome != Copied::done || rename(temporary.c_str(), destination.c_str()) != 0) {
        unlink(temporary.c_str());
        return outcome == Copied::done ? Copied::failed : outcome;
    }
    return Copied::done;
}

// The agent writes its home: a folder link planted on the transcript's way there could have one of
// the host's own files copied into the backup, so the way is walked from the home one folder at a
// time without following links. -1 for a transcript elsewhere, behind a link, or no regular file.
int openTranscript(const std::string& home, std::string_view source) {
    if (home.empty() || !source.starts_with(home + "/"))
        return -1;
    auto relative = source.substr(home.size() + 1);
    auto slash = relative.rfind('/');
    try {
        auto folder = SharedFolder::openExisting(
            home, slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash));
        return folder ? folder->openRegular(slash == std::string_view::npos ? relative
                                                                            : relative.substr(slash + 1))
                      : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

std::string mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

ConversationBackup::ConversationBackup(const WorkspacePaths& paths)
    : directory(cloudDirectory().value_or(paths.appDirectory + "/conversations")),
      sandboxHome(paths.sandboxHome) {}

std::optional<std::string> ConversationBackup::cloudDirectory() {
    return std::nullopt;
}

std::function<void(const std::string&)> ConversationBackup::defaultReporter() {
    return [](const std::string& message) {
        PerformanceLog::recordMessage(message, true, PerformanceLog::isEnabled());
    };
}

std::string ConversationBackup::key(const Worktree& worktree) {
    // "%%" appears in neither escaped part, so the pair can be read back from the name.
    return escaped(worktree.repositoryName) + "%%" + escaped(worktree.branch);
}

std::string ConversationBackup::slug(const Worktree& worktree) {
    std::string slug = worktree.repositoryName + "-" + worktree.branch;
    std::replace(slug.begin(), slug.end(), '/', '-');
    std::replace(slug.begin(), slug.end(), ' ', '-');
    return slug;
}

std::string ConversationBackup::path(const Worktree& worktree, std::string_view extension) const {
    return directory + "/" + key(worktree) + "/conversation." +
           std::string(extension.empty() ? "jsonl" : extension);
}

bool ConversationBackup::holdsEarlierBackup(const Worktree& worktree) const {
    auto text =
        AgentFiles::readWhole(directory + "/" + slug(worktree) + "/conversation.json", indexByteLimit);
    auto index = text ? json::tryParse(*text) : std::nullopt;
    if (!index || !index->is_object())
        return false;
    auto names = [&](const char* name, const std::string& value) {
        auto found = index->find(name);
        return found != index->end() && found->is_string() && found->get<std::string>() == value;
    };
    return names("repository", worktree.repositoryName) && names("branch", worktree.branch);
}

void ConversationBackup::adoptEarlierBackup(const Worktree& worktree) const {
    auto current = directory + "/" + key(worktree);
    struct stat info {};
    if (lstat(current.c_str(), &info) == 0 || !holdsEarlierBackup(worktree))
        return;
    // When this fails the backup starts anew under the key; forgetting still finds the old folder.
    rename((directory + "/" + slug(worktree)).c_str(), current.c_str());
}

void ConversationBackup::store(const TranscriptSession& session, const Worktree& worktree) const {
    const auto& source = session.path;
    int input = openTranscript(sandboxHome, source);
    if (input < 0)
        return; // gone, or a link, FIFO or folder planted under the name or on its way
    struct stat sourceInfo {};
    if (fstat(input, &sourceInfo) != 0) {
        close(input);
        return;
    }
    adoptEarlierBackup(worktree);
    auto destination = path(worktree, extensionOf(source));
    struct stat copyInfo {};
    if (lstat(destination.c_str(), &copyInfo) == 0 && !later(sourceInfo.st_mtim, copyInfo.st_mtim)) {
        close(input);
        return; // the copy is current
    }
    auto tooLarge = [&] {
        if (reportError)
            reportError(worktree.repositoryName + ": `" + worktree.branch +
                        "`: The conversation was not backed up: its transcript " + source +
                        " is larger than " + mebibytes(copyByteLimit) + ".");
    };
    if (static_cast<std::uint64_t>(std::max<off_t>(sourceInfo.st_size, 0)) > copyByteLimit) {
        close(input);
        tooLarge();
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(fileio::parentOf(destination), ignored);
    auto copied = copyFile(input, sourceInfo, destination, copyByteLimit);
    close(input);
    if (copied == Copied::tooLarge) {
        tooLarge();
        return;
    }
    writeIndex(session, worktree);
}

void ConversationBackup::forget(const Worktree& worktree) const {
    std::error_code ignored;
    if (holdsEarlierBackup(worktree))
        std::filesystem::remove_all(directory + "/" + slug(worktree), ignored);
    std::filesystem::remove_all(directory + "/" + key(worktree), ignored);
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
    fileio::writeAtomically(directory + "/" + key(worktree) + "/conversation.json", json::dump(index));
}

} // namespace corvanta
