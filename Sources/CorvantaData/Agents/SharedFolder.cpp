/*
 * Reaches a folder from a root one component at a time and then does its file work relative to the
 * descriptor it ended on, not by path. Both ways of opening go through one walk, which differs
 * only in whether missing folders are made or end it with no result. Names are checked before they
 * reach a system call, while the stored path is text for messages and callers and is never looked
 * up again. An object owns its descriptor until it is moved from, and closes it when destroyed or
 * assigned over.
 */
#include "CorvantaData/Agents/SharedFolder.h"

#include "CorvantaData/Agents/AgentFiles.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace corvanta {

namespace {

// Takes the error as a value because callers often have to close a descriptor first, which may
// overwrite errno.
[[noreturn]] void fail(int error, const std::string& path) {
    throw std::system_error(error, std::generic_category(), path);
}

int openFolderAt(int parent, const std::string& name, const std::string& path) {
    int descriptor = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        int error = errno;
        // Either code can come back for a link under these flags, depending on the platform. Both
        // become ENOTDIR, the one code that openParent turns into LinkOnTheWay.
        if (error == ENOTDIR || error == ELOOP)
            fail(ENOTDIR, path + " is a link or not a folder");
        fail(error, path);
    }
    return descriptor;
}

// A name from outside (a session name, a transcript's identifier) must stay inside the folder.
std::string entryName(std::string_view name, const std::string& folder) {
    // The explicit length of 2 keeps the NUL in the set searched for; without it the view would
    // end after the slash. A NUL let through would cut the name short at c_str().
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        fail(EINVAL, folder + ": not a file name: " + std::string(name));
    return std::string(name);
}

} // namespace

SharedFolder SharedFolder::open(const std::string& root, std::string_view relative) {
    std::error_code error;
    std::filesystem::create_directories(root, error);
    if (error)
        throw std::system_error(error, root);
    // The dereference relies on walk giving none only when `making` is false.
    return *walk(root, relative, true);
}

std::optional<SharedFolder> SharedFolder::openExisting(const std::string& root, std::string_view relative) {
    return walk(root, relative, false);
}

std::optional<SharedFolder> SharedFolder::walk(const std::string& root, std::string_view relative,
                                               bool making) {
    // The root itself is configuration, not agent territory: it may be reached through a link.
    int descriptor = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT && !making)
            return std::nullopt;
        fail(errno, root);
    }
    SharedFolder folder(descriptor, root);
    for (auto component : characters::split(relative, "/")) {
        // Empty and "." components are skipped, so "a//./b/" reaches the same folder as "a/b", and
        // an empty `relative` gives the root itself.
        if (component.empty() || component == ".")
            continue;
        std::string name(component);
        std::string path = folder.path_ + "/" + name;
        // O_NOFOLLOW would not stop "..", which is a real folder and no link; it has to be refused
        // by name, or the walk could climb above the root.
        if (name == "..")
            fail(EINVAL, path);
        // EEXIST is no failure, even when another process made the entry a moment ago: the open
        // below decides whether it is a real folder.
        if (making && mkdirat(folder.descriptor_, name.c_str(), 0777) != 0 && errno != EEXIST)
            fail(errno, path);
        int next = openat(folder.descriptor_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && !making)
            return std::nullopt;
        // The open is tried again through the helper for its error message. Should the second try
        // succeed, its descriptor is used and the walk goes on.
        if (next < 0)
            next = openFolderAt(folder.descriptor_, name, path); // names the failure
        // The assignment closes the parent's descriptor, so the walk holds at most two at a time
        // however deep it goes.
        folder = SharedFolder(next, std::move(path));
    }
    return folder;
}

// The source is left with -1, which its destructor takes as nothing to close; otherwise both
// objects would close the same number.
SharedFolder::SharedFolder(SharedFolder&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

SharedFolder& SharedFolder::operator=(SharedFolder&& other) noexcept {
    // Without this test a self-assignment would close the descriptor the object goes on holding.
    if (this != &other) {
        if (descriptor_ >= 0)
            close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

SharedFolder::~SharedFolder() {
    if (descriptor_ >= 0)
        close(descriptor_);
}

std::string SharedFolder::entry(std::string_view name) const {
    return entryName(name, path_);
}

int SharedFolder::openEntry(std::string_view name) const {
    auto entry = entryName(name, path_);
    // Non-blocking, so that a FIFO planted under the name cannot hold the reader.
    return openat(descriptor_, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

int SharedFolder::openRegular(std::string_view name) const {
    return AgentFiles::regularOnly(openEntry(name));
}

std::optional<std::string> SharedFolder::read(std::string_view name, std::size_t limit) const {
    std::string path = path_ + "/" + std::string(name);
    int descriptor = openEntry(name);
    if (descriptor < 0) {
        int error = errno;
        if (error == ENOENT)
            return std::nullopt;
        fail(error, error == ELOOP ? path + " is a link" : path);
    }
    struct stat info {};
    // The type is asked of the open descriptor, not of the name, so the answer holds for the very
    // file read below even if the entry is replaced meanwhile.
    if (fstat(descriptor, &info) != 0) {
        int error = errno;
        close(descriptor);
        fail(error, path);
    }
    if (!S_ISREG(info.st_mode)) {
        close(descriptor);
        fail(EINVAL, path + " is not a regular file");
    }
    // Does not return: it closes the descriptor and throws, so the code after a call runs only
    // while the content fits.
    auto tooLarge = [&] {
        close(descriptor);
        fail(EFBIG, path + " is larger than " + std::to_string(limit) + " bytes");
    };
    // Refuses a file already known to be too large before reading any of it. The test for a
    // positive size comes first because the cast would turn a negative one into a huge number.
    if (info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > limit)
        tooLarge();
    // The size may change while the file is read: the count read is what is checked.
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            int error = errno;
            close(descriptor);
            fail(error, path);
        }
        if (count == 0)
            break;
        // Subtracting avoids an overflow in the sum, and cannot wrap since the content never
        // exceeds the limit. With a limit of 100 and 60 bytes held, a read of 40 passes and one of
        // 41 throws.
        if (static_cast<std::size_t>(count) > limit - content.size())
            tooLarge();
        content.append(buffer, static_cast<std::size_t>(count));
    }
    close(descriptor);
    return content;
}

int SharedFolder::createFile(std::string_view name, mode_t mode) const {
    auto entry = entryName(name, path_);
    return openat(descriptor_, entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

SharedFolder SharedFolder::makeFolder(std::string_view name) const {
    auto entry = entryName(name, path_);
    std::string path = path_ + "/" + entry;
    if (mkdirat(descriptor_, entry.c_str(), 0777) != 0 && errno != EEXIST)
        fail(errno, path);
    return SharedFolder(openFolderAt(descriptor_, entry, path), std::move(path));
}

void SharedFolder::makeLink(std::string_view name, const std::string& target) const {
    auto entry = entryName(name, path_);
    if (symlinkat(target.c_str(), descriptor_, entry.c_str()) != 0)
        fail(errno, path_ + "/" + entry);
}

void SharedFolder::write(std::string_view name, std::string_view content, mode_t mode) const {
    auto entry = entryName(name, path_);
    std::string path = path_ + "/" + entry;
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // swaps the entry in a single step.
    std::string temporary = "." + entry + "." + makeUuid();
    int descriptor =
        openat(descriptor_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        fail(errno, path);
    // The mode is set by fchmod because, unlike the mode given to openat, it is not reduced by the
    // umask. The sync comes before the rename, so that the name does not point to content that has
    // yet to reach the disk.
    bool written =
        fchmod(descriptor, mode) == 0 && fileio::writeAll(descriptor, content) && fsync(descriptor) == 0;
    int error = errno;
    // A failed close counts as a failed write, but an earlier error is kept, as it tells the
    // cause.
    if (close(descriptor) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && renameat(descriptor_, temporary.c_str(), descriptor_, entry.c_str()) == 0)
        return;
    // If `written` still holds here, it was the rename that failed and errno is its own. It is
    // saved before the unlink, which may change it.
    error = written ? errno : error;
    unlinkat(descriptor_, temporary.c_str(), 0);
    fail(error, path);
}

} // namespace corvanta
