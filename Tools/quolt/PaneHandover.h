#pragma once

// A pane's output and keys, raw, between the tmux server and an attach client. tmux escapes every
// byte of a control client's "%output" one call at a time, which makes it the slowest part of a busy
// pane's stream, and every key sent as a command is parsed and answered; its pipe-pane carries the
// same bytes as they are, both ways. tmux runs the pipe's command with the pipe as its standard input
// and output; that command, `quolt terminal session handover`, passes the pipe to the attach client
// that asked for it and ends, so nothing sits between the server and the client.

#include "quolt/Commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace corvanta::quolt {

// Where one attach client takes the pipes it asks for: a datagram socket in the server's private
// folder. Only a socket the tmux server itself made is taken: anything else sent there is dropped.
class HandoverPoint {
public:
    // None when the socket cannot be made, or its path cannot go into a tmux command unquoted.
    static std::optional<HandoverPoint> open(const std::string& folder, pid_t serverPid);
    HandoverPoint(HandoverPoint&& other) noexcept;
    HandoverPoint& operator=(HandoverPoint&& other) noexcept;
    ~HandoverPoint();

    int fd() const { return fd_; }
    // The tmux command that opens the pane's pipe, both ways, for `generation`.
    std::string pipeCommand(const std::string& pane, std::uint64_t generation) const;

    struct Pipe {
        std::uint64_t generation;
        int fd; // non-blocking, close-on-exec; the caller owns it
    };
    // The next pipe handed over; none when nothing (more) is waiting or what came is not the server's.
    std::optional<Pipe> take();

private:
    HandoverPoint(int fd, std::string path, std::string program, pid_t serverPid)
        : fd_(fd), path_(std::move(path)), program_(std::move(program)), serverPid_(serverPid) {}
    int fd_ = -1;
    std::string path_;
    std::string program_;
    pid_t serverPid_ = -1;
};

// `quolt terminal session handover SOCKET GENERATION`, as tmux runs it: sends standard input to SOCKET.
int handOver(const Words& words);

} // namespace corvanta::quolt
