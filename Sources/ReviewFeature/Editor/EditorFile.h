#pragma once

// A file as the editor reads and writes it, byte for byte. The editor's buffer holds lines joined by
// line feeds; the file may end its lines with line feeds, carriage-return line feeds, lone carriage
// returns or a mix, may start with a byte-order mark, and may lack a final line end. Saving puts every
// line's own ending back, so a line the user did not touch keeps its bytes. Files are agent-written:
// only regular files are read (a named pipe is refused, never waited on), a file that exists but cannot
// be read or is not UTF-8 is told apart from a missing one, and writes replace the file atomically.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

struct EditorFile {
    enum class Kind { readable, missing, unreadable };

    // What a file was when read: tells whether it changed on disk since.
    struct Identity {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::string sha256;

        bool operator==(const Identity&) const = default;
    };

    Kind kind = Kind::missing;
    // Why an existing file could not be opened, for the user.
    std::string reason;
    // The text, lines joined by line feeds, without a byte-order mark.
    std::string text;
    bool hasByteOrderMark = false;
    // The file's lines (without endings) and each line's ending ("" for a last line without one).
    std::vector<std::string> lines;
    std::vector<std::string> endings;
    Identity identity;

    bool operator==(const EditorFile&) const = default;

    // Reads the file at `path`, following links.
    static EditorFile read(const std::string& path);
    // Splits bytes that are known to be UTF-8.
    static EditorFile fromBytes(std::string_view bytes);
    // The bytes that save `text` (lines joined by line feeds) over this file: each line that matches
    // one of the file's lines keeps that line's ending, other lines get the file's most common ending
    // (a line feed when it had none), and the byte-order mark stays.
    std::string bytesForSaving(const std::string& text) const;

    // The identity of whatever is at `path` now.
    static Identity identityAt(const std::string& path);

    // Writes `bytes` to `path` in one step, to a link's target, keeping an existing file's mode.
    // Throws std::runtime_error with a message for the user.
    static void write(const std::string& path, const std::string& bytes);
};

} // namespace corvanta
