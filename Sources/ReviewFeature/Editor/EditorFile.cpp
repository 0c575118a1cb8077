/*
 * Turns a file's bytes into lines with their own endings, and edited text back into bytes, around
 * guarded disk access. Reading goes through contentsAt, which walks the folders, opens the name
 * relative to the last one and bounds the size; fromBytes then splits the result. Saving takes two
 * calls: bytesForSaving on the object that was read, because it needs that object's lines and
 * endings, then write with the identity noted at reading. Failures inside the helpers travel as
 * errno or as a reason string; write and bytesAt turn them into exceptions, while read reports
 * them in the kind and reason.
 */
#include "ReviewFeature/Editor/EditorFile.h"

#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Kit/Utf8.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvanta {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Owns one file descriptor and closes it at the end of the scope, also when an exception passes.
// It may hold -1 from a failed open, so callers test valid() first. Copying is deleted because two
// owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// The folder at `path`, reached from the root one component at a time without following a link (a
// link on the way fails with ENOTDIR). -1 with errno set when it cannot be reached.
int openFolder(const std::string& path) {
    // O_PATH gives a handle that serves only as a starting point for openat, so the folder need
    // not be readable. A relative path starts at the working directory.
    int folder = ::open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    // For "/a/b" the components are "", "a" and "b"; start then becomes 5, past the size of 4, and
    // the loop ends. Empty components come from leading, doubled or trailing slashes.
    while (folder >= 0 && start <= path.size()) {
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        // Going up is refused with EINVAL, so the walk only ever descends from where it began.
        int next = component == ".."
                       ? (errno = EINVAL, -1)
                       : ::openat(folder, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close may overwrite errno, so the value from openat is kept across it. After a failure
        // folder becomes -1, which ends the loop with the right errno for the caller.
        int error = errno;
        ::close(folder);
        folder = next;
        errno = error;
    }
    return folder;
}

std::string describe(int error) {
    return error == ENOTDIR || error == ELOOP ? "a folder on its way is a link or no folder"
                                              : std::strerror(error);
}

// Whole MiB, rounded down: 8388608 bytes give "8 MiB".
std::string megabytes(std::uint64_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

// The seconds are widened to 64 bits before the multiplication; 2 s and 5 ns become 2000000005.
EditorFile::Identity identityOf(const struct stat& status) {
    return {true, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec};
}

// Test exists first: error is also filled in when the file is missing. The identity is set only
// once a regular file has been opened, so a file that is too large still carries one.
struct Contents {
    bool exists = false;
    std::string error; // set when the file exists but cannot be read
    std::string bytes;
    EditorFile::Identity identity;
};

Contents contentsAt(const std::string& path) {
    Contents contents;
    Descriptor folder(openFolder(fileio::parentOf(path)));
    if (!folder.valid()) {
        int error = errno;
        // Only ENOENT means missing. A link on the way or a denied folder counts as an existing
        // file that cannot be read, so the user gets a reason instead of an empty new file.
        contents.exists = error != ENOENT;
        contents.error = describe(error);
        return contents;
    }
    // Not blocking, so that a named pipe is seen for what it is instead of waited on.
    Descriptor file(::openat(folder.get(), fileio::nameOf(path).c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        int error = errno;
        contents.exists = error != ENOENT;
        contents.error = error == ELOOP ? "it is a link" : std::strerror(error);
        return contents;
    }
    contents.exists = true;
    struct stat status {};
    // The check is made on the open descriptor, not on the path, so the file checked is the file
    // read.
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        contents.error = "it is not a regular file";
        return contents;
    }
    // Taken before the first read: a write that lands during reading leaves the disk with a later
    // change time than the one recorded here.
    contents.identity = identityOf(status);
    const std::string tooLarge = "it is larger than " + megabytes(EditorFile::maximumBytes);
    if (static_cast<std::uint64_t>(status.st_size) > EditorFile::maximumBytes) {
        contents.error = tooLarge;
        return contents;
    }
    contents.bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // Bytes read before the failure stay in place, so callers must look at error before
            // using them.
            contents.error = std::strerror(errno);
            break;
        }
        if (count == 0)
            break;
        // The file may grow while it is read.
        if (contents.bytes.size() + static_cast<std::size_t>(count) > EditorFile::maximumBytes) {
            contents.error = tooLarge;
            contents.bytes.clear();
            break;
        }
        contents.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return contents;
}

// The pairs (new index, old index) of a longest common run of equal lines.
std::vector<std::pair<std::size_t, std::size_t>> commonLines(const std::vector<std::string>& now,
                                                             const std::vector<std::string>& before) {
    const std::size_t n = now.size();
    const std::size_t m = before.size();
    // length[i][j] is the number of lines that now from i on and before from j on can share in
    // order, gaps allowed. The extra row and column stay zero as the end case, and filling runs
    // backwards because each cell needs its later neighbours.
    std::vector<std::vector<std::uint32_t>> length(n + 1, std::vector<std::uint32_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            length[i][j] =
                now[i] == before[j] ? length[i + 1][j + 1] + 1 : std::max(length[i + 1][j], length[i][j + 1]);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::size_t i = 0;
    std::size_t j = 0;
    // Walks forward along the best choices. With now = a, x, b and before = a, b it pairs (0, 0),
    // skips x because length[2][1] is 1 against 0 for length[1][2], then pairs (2, 1).
    while (i < n && j < m) {
        if (now[i] == before[j]) {
            pairs.emplace_back(i++, j++);
        } else if (length[i + 1][j] >= length[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return pairs;
}

// Gives one line more than there are line feeds, the same shape fromBytes builds: "a\n" becomes
// "a" and "", and empty text one empty line.
std::vector<std::string> splitAtLineFeeds(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

// Keeps lines and endings equally long, the last ending being empty. "a\r\nb\rc" gives the lines
// a, b, c, the endings "\r\n", "\r", "" and the text "a\nb\nc". The identity is left for the
// caller to set.
EditorFile EditorFile::fromBytes(std::string_view bytes) {
    EditorFile file;
    file.kind = Kind::readable;
    if (bytes.starts_with(byteOrderMark)) {
        file.hasByteOrderMark = true;
        bytes.remove_prefix(byteOrderMark.size());
    }
    std::string line;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        char character = bytes[index];
        if (character != '\n' && character != '\r') {
            line.push_back(character);
            continue;
        }
        std::string ending(1, character);
        // A carriage return directly before a line feed forms one ending with it; without the
        // extra step the line feed would start another, empty line.
        if (character == '\r' && index + 1 < bytes.size() && bytes[index + 1] == '\n') {
            ending = "\r\n";
            ++index;
        }
        file.lines.push_back(std::move(line));
        file.endings.push_back(std::move(ending));
        // A moved-from string has no guaranteed content, so it is emptied before the next line.
        line.clear();
    }
    file.lines.push_back(std::move(line));
    file.endings.emplace_back();
    for (std::size_t index = 0; index < file.lines.size(); ++index) {
        if (index > 0)
            file.text.push_back('\n');
        file.text += file.lines[index];
    }
    return file;
}

// When resolving fails the path comes back unchanged. Following the name tolerates a file that
// does not exist yet; otherwise the folder must exist, and the last component is appended
// unresolved.
std::string EditorFile::located(const std::string& path, bool followLinkAtName) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (followLinkAtName) {
        fs::path resolved = fs::weakly_canonical(fs::path(path), error);
        return error ? path : resolved.string();
    }
    fs::path folder = fs::canonical(fs::path(fileio::parentOf(path)), error);
    return error ? path : (folder / fileio::nameOf(path)).string();
}

EditorFile EditorFile::read(const std::string& path) {
    Contents contents = contentsAt(path);
    EditorFile file;
    if (!contents.exists) {
        file.kind = Kind::missing;
        return file;
    }
    // Encoding is checked only after a complete read, so an earlier reason is not replaced.
    if (contents.error.empty() && !utf8::isValid(contents.bytes))
        contents.error = "it is not valid UTF-8 text";
    if (!contents.error.empty()) {
        file.kind = Kind::unreadable;
        file.reason = contents.error;
        file.identity = contents.identity;
        return file;
    }
    file = fromBytes(contents.bytes);
    // Must follow the assignment above, which replaces the whole object, identity included.
    file.identity = contents.identity;
    return file;
}

std::string EditorFile::bytesAt(const std::string& path) {
    Contents contents = contentsAt(path);
    if (!contents.exists)
        throw std::runtime_error("it is gone");
    if (!contents.error.empty())
        throw std::runtime_error(contents.error);
    // A member is not moved implicitly on return; without std::move the bytes would be copied.
    return std::move(contents.bytes);
}

// Any failure, not just a missing file, gives the default identity with exists false.
EditorFile::Identity EditorFile::identityAt(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return {};
    return identityOf(status);
}

std::string EditorFile::bytesForSaving(const std::string& text) const {
    std::vector<std::string> now = splitAtLineFeeds(text);

    // The file's most common ending, the first seen on a tie.
    std::string usual = "\n";
    std::map<std::string, std::size_t> counts;
    std::size_t best = 0;
    for (const auto& ending : endings) {
        if (ending.empty())
            continue;
        // Only a strictly higher count takes over: for LF, CRLF, CRLF, LF the usual ending becomes
        // CRLF at the third and stays so.
        std::size_t count = ++counts[ending];
        if (count > best) {
            best = count;
            usual = ending;
        }
    }

    // Which of the file's lines each line of the text is, where it is one of them.
    std::vector<std::optional<std::size_t>> source(now.size());
    const std::size_t n = now.size();
    const std::size_t m = lines.size();
    std::size_t prefix = 0;
    while (prefix < n && prefix < m && now[prefix] == lines[prefix]) {
        source[prefix] = prefix;
        ++prefix;
    }
    std::size_t suffix = 0;
    // The limits keep the suffix off lines the prefix has taken. With text a, a over file a, the
    // prefix takes one line and the suffix none, so no file line is used twice.
    while (suffix < n - prefix && suffix < m - prefix && now[n - 1 - suffix] == lines[m - 1 - suffix]) {
        source[n - 1 - suffix] = m - 1 - suffix;
        ++suffix;
    }
    const std::size_t middleNow = n - prefix - suffix;
    const std::size_t middleBefore = m - prefix - suffix;
    if (middleNow == middleBefore) {
        // Lines edited in place (the whitespace cleaning among them) keep their places.
        for (std::size_t offset = 0; offset < middleNow; ++offset)
            source[prefix + offset] = prefix + offset;
    } else if (middleNow * middleBefore <= 4'000'000) {
        // The bound keeps the comparison table near 16 MB. Beyond it the middle lines stay
        // unmatched and get the usual ending.
        std::vector<std::string> a(now.begin() + static_cast<std::ptrdiff_t>(prefix),
                                   now.begin() + static_cast<std::ptrdiff_t>(prefix + middleNow));
        std::vector<std::string> b(lines.begin() + static_cast<std::ptrdiff_t>(prefix),
                                   lines.begin() + static_cast<std::ptrdiff_t>(prefix + middleBefore));
        for (auto [i, j] : commonLines(a, b))
            source[prefix + i] = prefix + j;
    }

    std::string bytes;
    if (hasByteOrderMark)
        bytes += byteOrderMark;
    for (std::size_t index = 0; index < n; ++index) {
        bytes += now[index];
        if (index + 1 == n)
            break;
        const std::string* ending = source[index] ? &endings[*source[index]] : nullptr;
        // A matched line may have been the file's last, with no ending of its own. Saving
        // "a\nb\nc" over "a\r\nb" gives b the usual CRLF, so the result is "a\r\nb\r\nc".
        bytes += ending && !ending->empty() ? *ending : usual;
    }
    return bytes;
}

// Works by name inside one open folder, so the check, the temporary file and the rename all act on
// the same folder even if its path changes meanwhile.
EditorFile::Identity EditorFile::write(const std::string& path, const std::string& bytes,
                                       const Identity& expected) {
    auto failed = [&path](const std::string& why) {
        return std::runtime_error("The file " + path + " could not be saved: " + why + ".");
    };
    Descriptor folder(openFolder(fileio::parentOf(path)));
    if (!folder.valid())
        throw failed(describe(errno));
    const std::string name = fileio::nameOf(path);

    // What the name holds now: a link is refused, never followed; so is another file than the one read.
    mode_t mode = 0644;
    {
        Descriptor current(
            ::openat(folder.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        struct stat status {};
        if (!current.valid() && errno == ELOOP)
            throw Replaced("The file " + path +
                           " was not saved: a link has taken its place, and the editor does not write "
                           "through links.");
        if (!current.valid() && errno != ENOENT)
            throw failed(std::strerror(errno));
        if (current.valid()) {
            if (fstat(current.get(), &status) != 0)
                throw failed(std::strerror(errno));
            if (!S_ISREG(status.st_mode))
                throw failed("it is not a regular file");
            Identity now = identityOf(status);
            // A file that appeared where none was expected is refused too. Only device and inode
            // are compared here, not size or change time.
            if (!expected.exists || now.device != expected.device || now.inode != expected.inode)
                throw Replaced("The file " + path +
                               " was not saved: another file has taken its place since it was read. Save "
                               "again to write over it.");
            mode = status.st_mode & 0777;
        }
    }

    // The temporary name must fit where the file's own does: a long name is left out of it.
    const std::string temporary =
        name.size() <= 200 ? "." + name + "." + makeUuid() : "." + makeUuid() + ".saving";
    // O_EXCL makes sure the file is new, and 0600 keeps others from reading it until the final
    // mode is set.
    Descriptor file(::openat(folder.get(), temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid())
        throw failed(std::strerror(errno));
    struct stat status {};
    // The order matters: mode and content are complete and flushed before the rename, so the name
    // holds either the old file or the whole new one. The first failing step skips the rest.
    bool written = fchmod(file.get(), mode) == 0 && fileio::writeAll(file.get(), bytes) &&
                   fsync(file.get()) == 0 &&
                   ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) == 0;
    int error = errno;
    if (!written) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        throw failed(std::strerror(error));
    }
    // Asked after the rename, which may itself move the change time; the descriptor still refers
    // to the renamed file.
    if (fstat(file.get(), &status) != 0)
        return identityAt(path);
    return identityOf(status);
}

} // namespace corvanta
