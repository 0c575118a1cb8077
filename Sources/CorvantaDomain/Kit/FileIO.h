#pragma once

// Small file helpers that never follow a link planted at the path and create private files.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::fileio {

// The whole file, or none when it cannot be read (missing, a link, not a regular file, unreadable).
// A FIFO planted at the path never blocks the read.
std::optional<std::string> read(const std::string& path);
// The same, and none as well when the file holds more than `limit` bytes.
std::optional<std::string> readWithin(const std::string& path, std::size_t limit);
// The same, and none as well when the file belongs to another account.
std::optional<std::string> readOwn(const std::string& path);
// Replaces the file through a temporary file in the same folder (mode `mode`), fsync and rename.
// A link at `path` is replaced, never followed. Returns false on failure, leaving `path` as it was.
bool writeAtomically(const std::string& path, std::string_view content, unsigned mode = 0600,
                     bool sync = true);
// Writes everything to a descriptor, retrying on interruption.
bool writeAll(int fd, std::string_view bytes);
std::string parentOf(const std::string& path);
std::string nameOf(const std::string& path);

} // namespace corvanta::fileio
