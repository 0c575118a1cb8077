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

// The path of an extended header line ("rename to …"): quoted names decoded, no prefix to take off.
std::string headerPath(std::string_view rest) {
    if (auto quoted = gitpath::quotedPrefix(rest); quoted && quoted->length == rest.size())
        return std::move(quoted->name);
    return std::string(rest);
}

// The path of a "diff --git a/P b/P" line whose two sides name the same file; none where they differ
// (a rename, whose "rename to" line names it) or the line is not of that form.
std::optional<std::string> samePathOfHeader(std::string_view rest) {
    if (auto first = gitpath::quotedPrefix(rest)) {
        auto after = rest.substr(first->length);
        if (!after.starts_with(' '))
            return std::nullopt;
        auto second = gitpath::quotedPrefix(after.substr(1));
        if (!second || second->length != after.size() - 1 || !first->name.starts_with("a/") ||
            !second->name.starts_with("b/") || first->name.substr(2) != second->name.substr(2))
            return std::nullopt;
        return first->name.substr(2);
    }
    if (rest.size() < 5 || (rest.size() - 5) % 2 != 0)
        return std::nullopt;
    auto length = (rest.size() - 5) / 2;
    auto oldSide = rest.substr(0, 2 + length);
    auto newSide = rest.substr(3 + length);
    if (!oldSide.starts_with("a/") || !newSide.starts_with("b/") || rest.substr(2 + length, 1) != " " ||
        oldSide.substr(2) != newSide.substr(2) || length == 0)
        return std::nullopt;
    return std::string(oldSide.substr(2));
}

struct FileInProgress {
    bool open = false;
    std::optional<std::string> oldPath;
    std::optional<std::string> newPath;
    bool sawOldLine = false;
    bool sawNewLine = false;
    std::optional<std::string> sameNamePath;
    std::optional<std::string> movedFrom;
    std::optional<std::string> movedTo;
    bool copied = false;
    bool newFile = false;
    bool deletedFile = false;
    std::string oldMode;
    std::string newMode;
    bool binary = false;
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

    // One line of the extended header between "diff --git" and the first hunk.
    void headerLine(std::string_view line) {
        auto after = [&](std::string_view word) { return line.substr(word.size()); };
        if (line.starts_with("new file mode ")) {
            newFile = true;
            newMode = after("new file mode ");
        } else if (line.starts_with("deleted file mode ")) {
            deletedFile = true;
            oldMode = after("deleted file mode ");
        } else if (line.starts_with("old mode ")) {
            oldMode = after("old mode ");
        } else if (line.starts_with("new mode ")) {
            newMode = after("new mode ");
        } else if (line.starts_with("rename from ")) {
            movedFrom = headerPath(after("rename from "));
        } else if (line.starts_with("rename to ")) {
            movedTo = headerPath(after("rename to "));
        } else if (line.starts_with("copy from ")) {
            movedFrom = headerPath(after("copy from "));
            copied = true;
        } else if (line.starts_with("copy to ")) {
            movedTo = headerPath(after("copy to "));
            copied = true;
        } else if (line.starts_with("index ")) {
            // "index <old>..<new> <mode>": the mode of both sides when it did not change.
            auto space = line.find(' ', 6);
            if (space != std::string_view::npos && oldMode.empty() && newMode.empty())
                oldMode = newMode = line.substr(space + 1);
        } else if (line.starts_with("Binary files ") || line == "GIT binary patch") {
            binary = true;
        }
    }

    void closeFile(std::vector<DiffFile>& files) {
        closeHunk();
        const bool isNew = (sawOldLine && !oldPath) || newFile;
        std::optional<std::string> path = newPath ? newPath : oldPath;
        if (!path)
            path = movedTo ? movedTo : sameNamePath;
        if (path) {
            DiffFile file(std::move(*path), std::move(hunks), isNew);
            if (isNew)
                file.change = DiffFile::Change::added;
            else if (deletedFile || (sawNewLine && !newPath))
                file.change = DiffFile::Change::deleted;
            else if (movedFrom)
                file.change = copied ? DiffFile::Change::copied : DiffFile::Change::renamed;
            if (file.change == DiffFile::Change::renamed || file.change == DiffFile::Change::copied)
                file.oldPath = std::move(movedFrom);
            file.oldMode = file.change == DiffFile::Change::added ? std::string() : std::move(oldMode);
            file.newMode = file.change == DiffFile::Change::deleted ? std::string() : std::move(newMode);
            file.isBinary = binary;
            file.isEmpty =
                (file.change == DiffFile::Change::added || file.change == DiffFile::Change::deleted) &&
                file.hunks.empty() && !binary;
            files.push_back(std::move(file));
        }
        *this = FileInProgress{};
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
            file.open = true;
            file.sameNamePath = samePathOfHeader(line.substr(11));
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
            file.sawNewLine = true;
        } else if (file.open) {
            file.headerLine(line);
        }

        if (!feed)
            break;
        at = end + 1;
    }
    file.closeFile(files);
    return files;
}

namespace {

bool isEmptyBlob(const std::string& object) {
    return object == "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391" ||
           object == "473a0f4c3be8a93681a267e3b1e9a7dcda1185436fe141f7749120a303721813";
}

DiffFile::Change changeOf(char status) {
    switch (status) {
    case 'A':
        return DiffFile::Change::added;
    case 'D':
        return DiffFile::Change::deleted;
    case 'R':
        return DiffFile::Change::renamed;
    case 'C':
        return DiffFile::Change::copied;
    case 'T':
        return DiffFile::Change::typeChanged;
    default:
        return DiffFile::Change::modified;
    }
}

// The patch cut into its files' sections, each from its "diff --git" line.
std::vector<std::string_view> sections(std::string_view patch) {
    std::vector<std::string_view> found;
    std::size_t at = patch.starts_with("diff --git ") ? 0 : patch.find("\ndiff --git ");
    if (at != std::string_view::npos && at != 0)
        ++at;
    while (at != std::string_view::npos && at < patch.size()) {
        auto next = patch.find("\ndiff --git ", at);
        auto end = next == std::string_view::npos ? patch.size() : next + 1;
        found.push_back(patch.substr(at, end - at));
        at = next == std::string_view::npos ? next : next + 1;
    }
    return found;
}

} // namespace

std::vector<DiffFile> DiffParser::parse(const std::vector<ChangedPath>& changes, std::string_view patch) {
    auto pieces = sections(patch);
    std::size_t next = 0;
    std::vector<DiffFile> files;
    files.reserve(changes.size());
    for (const auto& change : changes) {
        const auto& source = change.oldPath ? *change.oldPath : change.path;
        const auto header =
            "diff --git " + gitpath::quoted("a/" + source) + " " + gitpath::quoted("b/" + change.path) + "\n";
        std::vector<DiffHunk> hunks;
        bool binary = false;
        // Git writes the sections in the list's order, leaving out only files with nothing to show.
        if (next < pieces.size() && pieces[next].starts_with(header)) {
            auto parsed = parse(pieces[next++]);
            if (parsed.size() == 1) {
                hunks = std::move(parsed.front().hunks);
                binary = parsed.front().isBinary;
            }
        }
        DiffFile file(change.path, std::move(hunks), change.status == 'A');
        file.change = changeOf(change.status);
        file.oldPath = change.oldPath;
        file.oldMode = change.oldMode;
        file.newMode = change.newMode;
        file.isBinary = binary;
        file.isEmpty = (change.status == 'A' && isEmptyBlob(change.newObject)) ||
                       (change.status == 'D' && isEmptyBlob(change.oldObject));
        files.push_back(std::move(file));
    }
    return files;
}

} // namespace corvanta
