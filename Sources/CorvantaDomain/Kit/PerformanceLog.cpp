#include "CorvantaDomain/Kit/PerformanceLog.h"

#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Kit/HostUser.h"
#include "CorvantaDomain/Kit/SerialQueue.h"
#include "CorvantaDomain/Kit/UserInfoRedaction.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanta::PerformanceLog {

namespace {

struct CachedAnswer {
    bool enabled;
    std::chrono::steady_clock::time_point at;
};

std::mutex& answerLock() {
    static std::mutex lock;
    return lock;
}

std::optional<CachedAnswer>& cachedAnswer() {
    static std::optional<CachedAnswer> answer;
    return answer;
}

SerialQueue& logQueue() {
    static SerialQueue queue("corvanta.performance-log");
    return queue;
}

// The log folder lies in a workspace the sandboxed agent can write: it is kept private to us, and
// one that is not ours (or not a folder) is not used at all. True when it can be used.
bool makeDirectory(const std::string& path) {
    if (path.empty())
        return false;
    std::string partial;
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        if (partial.empty() || partial == "/")
            continue;
        bool last = at == std::string::npos;
        if (mkdir(partial.c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    return (info.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
}

// Opens a log file of ours for writing without blocking; -1 for anything else planted in its place
// (a FIFO would block the log's queue forever, another account's file is not ours to write).
int openOwnRegularFile(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

void touchStamp(const std::string& path) {
    int fd = openOwnRegularFile(sweepStampPath(path), O_CREAT);
    if (fd < 0) {
        // Whatever sits there instead gives way to a fresh stamp.
        fileio::writeAtomically(sweepStampPath(path), "", 0600, false);
        return;
    }
    futimens(fd, nullptr);
    close(fd);
}

// A replaced file is a new file: its creation starts the sweep clock again. Log lines are not
// worth an fsync each.
bool writeAtomically(const std::string& path, std::string_view content) {
    if (!fileio::writeAtomically(path, content, 0600, false))
        return false;
    touchStamp(path);
    return true;
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string joinedLines(const std::vector<std::string_view>& lines) {
    std::string out;
    for (auto line : lines) {
        out.append(line);
        out += '\n';
    }
    return out;
}

// One message, one line: line feeds become " ⏎ ", other control characters are escaped.
std::string oneLine(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (unsigned char c : message) {
        if (c == '\n')
            out += " \u23CE ";
        else if (c < 0x20 || c == 0x7F)
            out += fmt::format("\\u{{{:02X}}}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// An empty log directory means no file work at all, rather than files in the root folder.
bool hasDirectory() {
    return !directory().empty();
}

void enqueue(std::function<void()> work) {
    logQueue().async([work = std::move(work)] {
        try {
            work();
        } catch (...) {
        }
    });
}

} // namespace

std::string_view word(Kind kind) {
    switch (kind) {
    case Kind::process:
        return "process";
    case Kind::network:
        return "network";
    case Kind::cacheHit:
        return "cache-hit";
    case Kind::cacheMiss:
        return "cache-miss";
    }
    return "process";
}

std::string directory() {
    if (const char* value = std::getenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY"))
        return value;
    return sharedWorkspaceDirectory(hostUserName(currentLoginName())) + "/tmp/corvanta";
}

std::string file() {
    return directory() + "/performance.log";
}
std::string messagesFile() {
    return directory() + "/messages.log";
}
std::string switchFile() {
    return directory() + "/performance-log";
}
std::string sweepStampPath(const std::string& path) {
    return fileio::parentOf(path) + "/." + fileio::nameOf(path) + ".swept";
}

bool isEnabled() {
    return isEnabled(std::chrono::steady_clock::now());
}

bool isEnabled(std::chrono::steady_clock::time_point now) {
    {
        std::lock_guard lock(answerLock());
        auto& cached = cachedAnswer();
        if (cached && now - cached->at < std::chrono::seconds(5))
            return cached->enabled;
    }
    bool enabled = std::getenv("CORVANTA_PERFORMANCE_LOG") != nullptr;
    if (!enabled && hasDirectory()) {
        struct stat info {};
        enabled = stat(switchFile().c_str(), &info) == 0;
    }
    std::lock_guard lock(answerLock());
    cachedAnswer() = CachedAnswer{enabled, now};
    return enabled;
}

void setEnabled(bool on) {
    try {
        if (!hasDirectory()) {
        } else if (on) {
            if (makeDirectory(directory()))
                writeAtomically(switchFile(), "");
        } else {
            unlink(switchFile().c_str());
        }
    } catch (...) {
    }
    std::lock_guard lock(answerLock());
    cachedAnswer().reset();
}

// The logs stay UTF-8 text even when a path or a message is not: a file that is not UTF-8 could
// never again be swept or trimmed, and would grow without bound.
std::string timingLine(Date stamp, Kind kind, double seconds, std::string_view context,
                       std::string_view label) {
    return fmt::format("{}\t{}\t{:8.3f}\t{}\t{}\n", stamp.iso8601Milliseconds(), word(kind), seconds,
                       utf8::sanitized(context), utf8::sanitized(label));
}

std::string messageLine(Date stamp, std::string_view message, bool isError) {
    return fmt::format("{}\t{}\t{}\n", stamp.iso8601Milliseconds(), isError ? "error" : "note",
                       oneLine(redactingUserInfo(utf8::sanitized(message))));
}

void record(Kind kind, std::string_view label, double seconds, std::string_view context) {
    try {
        if (!isEnabled() || !hasDirectory())
            return;
        auto line = timingLine(Date::now(), kind, seconds, context, label);
        auto path = file();
        enqueue([path, line] {
            if (!makeDirectory(fileio::parentOf(path)))
                return;
            sweep(path, Date::now());
            trim(path);
            append(path, line);
        });
    } catch (...) {
    }
}

void record(bool cacheHit, std::string_view label) {
    record(cacheHit ? Kind::cacheHit : Kind::cacheMiss, label, 0, "");
}

void recordMessage(std::string_view message, bool isError, bool enabled) {
    if (!enabled || !hasDirectory())
        return;
    try {
        auto line = messageLine(Date::now(), message, isError);
        auto path = messagesFile();
        enqueue([path, line] {
            if (!makeDirectory(fileio::parentOf(path)))
                return;
            trim(path);
            append(path, line);
        });
    } catch (...) {
    }
}

bool keeps(Date lineWrittenAt, Date now) {
    return lineWrittenAt > now.adding(-lifetime);
}

std::string newest(std::string_view text, std::uint64_t budget) {
    auto lines = nonEmptyLines(text);
    std::uint64_t total = 0;
    std::size_t first = lines.size();
    while (first > 0) {
        std::uint64_t cost = lines[first - 1].size() + 1;
        if (total + cost > budget)
            break;
        total += cost;
        --first;
    }
    return joinedLines({lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()});
}

void sweep(const std::string& path, Date now) {
    struct stat stamp {};
    if (lstat(sweepStampPath(path).c_str(), &stamp) == 0) {
        double swept = static_cast<double>(stamp.st_mtim.tv_sec) + stamp.st_mtim.tv_nsec / 1e9;
        if (now.secondsSince1970 - swept < 3600)
            return;
    }
    auto text = fileio::readOwn(path);
    if (!text || !utf8::isValid(*text))
        return;
    touchStamp(path);
    auto lines = nonEmptyLines(*text);
    std::vector<std::string_view> kept;
    kept.reserve(lines.size());
    for (auto line : lines) {
        auto tab = line.find('\t');
        if (tab == std::string_view::npos)
            continue;
        auto stamped = Date::fromIso8601Milliseconds(line.substr(0, tab));
        if (stamped && keeps(*stamped, now))
            kept.push_back(line);
    }
    if (kept.size() != lines.size())
        writeAtomically(path, joinedLines(kept));
}

void trim(const std::string& path, std::uint64_t cap, std::uint64_t floor) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) <= cap)
        return;
    auto text = fileio::readOwn(path);
    if (!text || !utf8::isValid(*text))
        return;
    writeAtomically(path, newest(*text, floor));
}

void append(const std::string& path, std::string_view line) {
    if (!makeDirectory(fileio::parentOf(path)))
        return;
    // A link, FIFO or other account's file planted in place of the log is never written through:
    // it is replaced by a log of our own.
    int fd = openOwnRegularFile(path, O_APPEND);
    if (fd >= 0) {
        fileio::writeAll(fd, line);
        close(fd);
        return;
    }
    writeAtomically(path, line);
}

void waitUntilWritten() {
    logQueue().drain();
}

} // namespace corvanta::PerformanceLog
