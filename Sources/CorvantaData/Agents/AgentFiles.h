#pragma once

// Reading files that agents or other programs write: a link is not followed, a FIFO or device is not
// opened (so nothing blocks), and reads are bounded.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::AgentFiles {

// A read-only descriptor of the regular file at `path`, or -1.
int openRegular(const std::string& path);
// The open descriptor when it is a regular file's; otherwise it is closed, and -1 (also for -1).
int regularOnly(int descriptor);
// At most `limit` bytes from the start of the regular file; none when it cannot be opened or a read
// fails before anything was read.
std::optional<std::string> readHead(const std::string& path, std::size_t limit);
// The whole regular file when it holds at most `limit` bytes; none when it cannot be opened or read,
// or holds more.
std::optional<std::string> readWhole(const std::string& path, std::size_t limit);
// The bytes as UTF-8 text, forgiving a multi-byte character cut at the end: up to three last bytes
// are dropped to make them decode; none when they still do not.
std::optional<std::string_view> decodedHead(std::string_view bytes);

} // namespace corvanta::AgentFiles
