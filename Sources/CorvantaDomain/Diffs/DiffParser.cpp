#include "CorvantaDomain/Diffs/DiffParser.h"

#include "CorvantaDomain/Diffs/GitPathQuoting.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <cstring>

namespace corvanta {

namespace {

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Git's start number after the sign: the leading run of numeric characters read as a decimal
// integer; a run that is empty, holds a non-ASCII digit or does not fit reads as 0.
std::int64_t startNumber(std::string_view piece) {
    std::string_view rest;
    std::size_t runEnd = 0;
    if (isAscii(piece)) {
        rest = piece.substr(1);
        while (runEnd < rest.size() && rest[runEnd] >= '0' && rest[runEnd] <= '9')
            ++runEnd;
    } else {
        // The sign is one user-perceived character, which may carry combining marks.
        auto bounds = unicode::graphemeBoundaries(piece);
        rest = piece.substr(bounds.size() > 1 ? bounds[1] : piece.size());
        for (std::string_view character : unicode::graphemes(rest)) {
            if (!unicode::isNumeric(unicode::firstCodePoint(character)))
                break;
            runEnd += character.size();
        }
    }
    std::string_view run = rest.substr(0, runEnd);
    if (run.empty())
        return 0;
    std::uint64_t value = 0;
    for (char c : run) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > static_cast<std::uint64_t>(INT64_MAX))
            return 0;
    }
    return static_cast<std::int64_t>(value);
}

// The path of a "--- " or "+++ " line: none for exactly "/dev/null", else without an "a/" or "b/" prefix.
// A name git quoted is decoded to its bytes first; the prefix is inside the quotes.
std::optional<std::string> sidePath(std::string_view rest) {
    if (rest == "/dev/null")
        return std::nullopt;
    std::string path;
    if (auto quoted = gitpath::quotedPrefix(rest)) {
        // What follows the closing quote (git's tab before a date, say) is no part of the name.
        path = std::move(quoted->name);
    } else {
        // Git closes a name holding a space with a tab, which is not part of the name (a tab in a
        // name would have made git quote it).
        if (rest.find(' ') != std::string_view::npos)
            while (rest.ends_with('\t'))
                rest.remove_suffix(1);
        path = rest;
    }
    if (path.starts_with("a/") || path.starts_with("b/"))
        path.erase(0, 2);
    return path;
}

struct FileInProgress {
    std::optional<std::string> oldPath;
    std::optional<std::string> newPath;
    bool sawOldLine = false;
    std::vector<DiffHunk> hunks;
    bool hunkOpen = false;
    DiffHunk hunk;

    void closeHunk() {
        if (!hunkOpen)
            return;
        hunks.push_back(std::move(hunk));
        hunk = DiffHunk{};
        hunkOpen = false;
    }

    void closeFile(std::vector<DiffFile>& files) {
        closeHunk();
        const bool isNew = sawOldLine && !oldPath;
        auto& path = newPath ? newPath : oldPath;
        if (path)
            files.emplace_back(std::move(*path), std::move(hunks), isNew);
        oldPath.reset();
        newPath.reset();
        sawOldLine = false;
        hunks.clear();
    }
};

} // namespace

std::pair<std::int64_t, std::int64_t> DiffParser::hunkStarts(std::string_view header) {
    std::int64_t values[2] = {0, 0};
    int count = 0;
    int piece = 0;
    std::size_t at = 0;
    while (at < header.size() && count < 2) {
        while (at < header.size() && header[at] == ' ')
            ++at;
        if (at == header.size())
            break;
        std::size_t end = header.find(' ', at);
        if (end == std::string_view::npos)
            end = header.size();
        if (piece++ > 0) // the first piece is the opening marker
            values[count++] = startNumber(header.substr(at, end - at));
        at = end;
    }
    if (count == 0)
        return {0, 0};
    return {values[0], values[count - 1]};
}

std::optional<DiffLine> DiffParser::diffLine(std::string_view line) {
    if (line.empty())
        return std::nullopt;
    DiffLine::Kind kind;
    switch (line.front()) {
    case '+':
        kind = DiffLine::Kind::addition;
        break;
    case '-':
        kind = DiffLine::Kind::deletion;
        break;
    case ' ':
        kind = DiffLine::Kind::context;
        break;
    default:
        return std::nullopt;
    }
    return DiffLine{kind, std::string(line.substr(1))};
}

std::vector<DiffFile> DiffParser::parse(std::string_view text) {
    std::vector<DiffFile> files;
    FileInProgress file;
    std::size_t at = 0;
    // Lines are cut at line feeds only: a carriage return stays in its line, so a patch rebuilt
    // from the lines still matches a file with CRLF line ends.
    while (true) {
        const char* feed =
            at < text.size() ? static_cast<const char*>(std::memchr(text.data() + at, '\n', text.size() - at))
                             : nullptr;
        const std::size_t end = feed ? static_cast<std::size_t>(feed - text.data()) : text.size();
        const std::string_view line = text.substr(at, end - at);

        if (line.starts_with("diff --git ")) {
            file.closeFile(files);
        } else if (line.starts_with("@@ ")) {
            file.closeHunk();
            auto [oldStart, newStart] = hunkStarts(line);
            file.hunk.oldStart = oldStart;
            file.hunk.newStart = newStart;
            file.hunkOpen = true;
        } else if (file.hunkOpen) {
            if (auto diff = diffLine(line))
                file.hunk.lines.push_back(std::move(*diff));
        } else if (line.starts_with("--- ")) {
            file.oldPath = sidePath(line.substr(4));
            file.sawOldLine = true;
        } else if (line.starts_with("+++ ")) {
            file.newPath = sidePath(line.substr(4));
        }

        if (!feed)
            break;
        at = end + 1;
    }
    file.closeFile(files);
    return files;
}

} // namespace corvanta
