#pragma once

// A file as the editor reads and writes it, byte for byte. The editor's buffer holds lines joined by
// line feeds; the file may end its lines with line feeds, carriage-return line feeds, lone carriage
// returns or a mix, may start with a byte-order mark, and may lack a final line end. Saving puts every
// line's own ending back, so a line the user did not touch keeps its bytes. Files are agent-written:
// only regular files of a bounded size are read (a named pipe is refused, never waited on), a file that
// exists but cannot be read or is not UTF-8 is told apart from a missing one, no link is followed on the
// way to a file that is read or written, and writes replace the file atomically.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanta {

struct EditorFile {
    enum class Kind { readable, missing, unreadable };

    // Larger files are refused before any byte is read.
    static constexpr std::uint64_t maximumBytes = 8 * 1024 * 1024;

    // What a file was when read: tells whether it changed on disk since. Every write to a file moves
    // its status-change time, which no program can set back.
    struct Identity {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t changedNanoseconds = 0;

        bool operator==(const Identity&) const = default;
    };

    // A write refused because the name no longer holds the file that was read: another file or a link
    // took its place.
    struct Replaced : std::runtime_error {
        using std::runtime_error::runtime_error;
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

    // Where reading and writing `path` happens: its folder with links resolved, and its last
    // component, first followed when it is a link and `followLinkAtName` is set. Touches the disk.
    static std::string located(const std::string& path, bool followLinkAtName);
    // Reads the file at `path` (from `located`) without following any link on the way.
    static EditorFile read(const std::string& path);
    // Splits bytes that are known to be UTF-8.
    static EditorFile fromBytes(std::string_view bytes);
    // The bytes that save `text` (lines joined by line feeds) over this file: each line that matches
    // one of the file's lines keeps that line's ending, other lines get the file's most common ending
    // (a line feed when it had none), and the byte-order mark stays.
    std::string bytesForSaving(const std::string& text) const;

    // The bytes of the regular file at `path` (from `located`), whatever their encoding, read without
    // following a link and within `maximumBytes`. Throws std::runtime_error with the reason otherwise.
    static std::string bytesAt(const std::string& path);

    // The identity of whatever is at `path` now, a link itself rather than what it names. Reads no
    // content.
    static Identity identityAt(const std::string& path);

    // Writes `bytes` to `path` (from `located`) in one step, keeping an existing file's mode, and
    // answers the identity of the file written. No link is followed: one at the name or on the way is
    // refused. Throws `Replaced` when the name holds another file than `expected` (a file that has
    // gone since is simply written anew), std::runtime_error with a message for the user otherwise.
    static Identity write(const std::string& path, const std::string& bytes, const Identity& expected);
};

} // namespace corvanta
