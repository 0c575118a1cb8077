/*
 * Brings the pipe that tmux attaches to a pane into this process as an open descriptor. A
 * HandoverPoint binds a datagram socket named after its process id, and pipeCommand builds the
 * tmux command that starts this same program on the pipe. That second process runs handOver, which
 * sends its standard input and the generation number to the socket and exits. The take method then
 * receives both and keeps the descriptor only if its peer is the expected tmux server.
 */
#include "quolt/PaneHandover.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <iostream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvanta::quolt {

namespace {

// The pipe's command goes through tmux's parser, its formats and sh: paths of these characters need
// no quoting in any of them. Anything else (a space, a quote, "#") and the stream stays escaped.
bool isPlainPath(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return false;
    for (char c : path)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-' ||
              c == '+'))
            return false;
    return true;
}

std::optional<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy below includes the terminating zero, so a path that exactly fills sun_path is
    // refused as well: with Linux's 108 bytes, 107 characters is the longest that fits.
    if (path.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::string ownProgram() {
    std::array<char, PATH_MAX> buffer{};
    // The link's text comes without a terminating zero, so the returned length bounds the string.
    // On failure the result is empty, which isPlainPath refuses.
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // A program replaced since it started reads "… (deleted)", which is not plain.
    return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

// Points of attach clients that were killed before they could remove them.
void removeDeadPoints(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        // The minimum keeps substr within the name: for a three-letter name it starts at 3 and
        // gives an empty string instead of throwing.
        std::string number = name.substr(std::min(name.size(), std::string_view("attach-").size()));
        if (!name.starts_with("attach-") || !isDigits(number))
            continue;
        // Signal 0 only asks whether the process exists. Just ESRCH proves that it is gone; a
        // refusal for lack of permission means it still runs, so its socket stays.
        if (kill(std::stoi(number), 0) != 0 && errno == ESRCH)
            std::filesystem::remove(entry.path(), error);
    }
}

} // namespace

std::optional<HandoverPoint> HandoverPoint::open(const std::string& folder, pid_t serverPid) {
    std::string path = fmt::format("{}/attach-{}", folder, getpid());
    std::string program = ownProgram();
    auto address = socketAddress(path);
    // Checked before anything is created or removed, so an unsuitable path leaves the folder
    // untouched.
    if (!isPlainPath(path) || !isPlainPath(program) || !address || serverPid <= 0)
        return std::nullopt;
    removeDeadPoints(folder);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    // A socket left by an earlier process of the same number is ours to replace: the folder is private.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        close(fd);
        return std::nullopt;
    }
    return HandoverPoint(fd, std::move(path), std::move(program), serverPid);
}

HandoverPoint::HandoverPoint(HandoverPoint&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), program_(std::move(other.program_)),
      serverPid_(other.serverPid_) {}

HandoverPoint& HandoverPoint::operator=(HandoverPoint&& other) noexcept {
    // The point given up goes with `other`.
    std::swap(fd_, other.fd_);
    std::swap(path_, other.path_);
    std::swap(program_, other.program_);
    std::swap(serverPid_, other.serverPid_);
    return *this;
}

HandoverPoint::~HandoverPoint() {
    // A moved-from point holds -1 and must not unlink a path that now belongs to its new owner.
    if (fd_ < 0)
        return;
    close(fd_);
    unlink(path_.c_str());
}

// Both directions are asked for, so that the command's standard input is a two-way stream. The
// exec lets the program take the shell's place. For pane %3 and generation 7, the quoted part ends
// in "handover", the socket path and 7, the two words handOver expects.
std::string HandoverPoint::pipeCommand(const std::string& pane, std::uint64_t generation) const {
    return fmt::format("pipe-pane -I -O -t {} 'exec {} terminal session handover {} {}'", pane, program_,
                       path_, generation);
}

// Never blocks: it drops malformed messages until a good one arrives or the queue is empty, which
// gives nullopt. The caller receives the descriptor open and has to close it.
std::optional<HandoverPoint::Pipe> HandoverPoint::take() {
    while (true) {
        std::uint64_t generation = 0;
        iovec data{&generation, sizeof generation};
        // Room for more than the one descriptor expected, so that surplus ones are seen, refused
        // and closed. If the control data still does not fit, the kernel sets MSG_CTRUNC, which is
        // refused too.
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        ssize_t got = recvmsg(fd_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        std::vector<int> fds;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
                continue;
            // The header's length counts its own padded size: on 64-bit Linux, 20 bytes less 16
            // leaves 4, one descriptor.
            size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
        }
        bool wellFormed = got == sizeof generation && fds.size() == 1 && !(message.msg_flags & MSG_CTRUNC);
        if (wellFormed) {
            // The pipe is one end of a socket pair the tmux server made: an unnamed peer that is the
            // server. A connection to the server's own socket has a named one.
            struct stat info {};
            ucred peer{};
            socklen_t size = sizeof peer;
            sockaddr_un name{};
            socklen_t nameSize = sizeof name;
            // For a socket pair, SO_PEERCRED reports the process that created it. An unnamed
            // peer's address consists of the family alone, so its length equals
            // sizeof(sa_family_t); a bound peer's is longer.
            wellFormed = fstat(fds[0], &info) == 0 && S_ISSOCK(info.st_mode) &&
                         getsockopt(fds[0], SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                         peer.pid == serverPid_ && peer.uid == getuid() &&
                         getpeername(fds[0], reinterpret_cast<sockaddr*>(&name), &nameSize) == 0 &&
                         name.sun_family == AF_UNIX && nameSize == sizeof(sa_family_t);
        }
        if (!wellFormed) {
            // Received descriptors are already open in this process, so a refused message would
            // leak them if they were not closed here.
            for (int fd : fds)
                close(fd);
            continue;
        }
        // This flag belongs to the open file description, not to the descriptor, so it applies to
        // every duplicate of it.
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        return Pipe{generation, fds[0]};
    }
}

int handOver(const Words& words) {
    auto rest = positionals(words, {});
    std::uint64_t generation = 0;
    bool valid = rest.size() == 2 && isDigits(rest[1]);
    if (valid)
        generation = std::stoull(rest[1]);
    auto address = valid ? socketAddress(rest[0]) : std::nullopt;
    if (!address) {
        std::cerr << "quolt: usage: quolt terminal session handover SOCKET GENERATION" << std::endl;
        return 2;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 1;
    // The number travels as its raw eight bytes; both ends run on the same machine, so the byte
    // order agrees.
    iovec data{&generation, sizeof generation};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
    message.msg_name = &*address;
    message.msg_namelen = sizeof *address;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    // Descriptor 0 is the standard input that tmux connected to the pane. The message carries its
    // own reference, so the stream stays open after this process exits.
    int pipe = 0;
    std::memcpy(CMSG_DATA(header), &pipe, sizeof pipe);
    ssize_t sent;
    do
        sent = sendmsg(fd, &message, 0);
    while (sent < 0 && errno == EINTR);
    close(fd);
    return sent == sizeof generation ? 0 : 1;
}

} // namespace corvanta::quolt
