/*
 * Sends a file to the built-in editor, the configured external editor or the desktop.
 * `openRelativePath` lets `safePath` judge the path before anything else, then chooses by the held
 * key and the stored editor command. The built-in editor is not called directly: `request` leaves
 * the path, line and worktree in the shared defaults and then raises a counter.
 */
#include "CorvantaUI/Foundation/FileOpener.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaDomain/Kit/PathNames.h"
#include "CorvantaUI/Foundation/DesktopHandover.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace corvanta {

namespace {

// The path with "." and ".." components taken out by their words alone; ".." at the root stays there.
std::string standardized(const std::string& path) {
    // Used as a stack: for "/w/./a/../b" the "a" is pushed and popped again, which leaves "/w/b".
    std::vector<std::string> parts;
    for (auto& part : pathNames(path)) {
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (part != ".") {
            parts.push_back(std::move(part));
        }
    }
    std::string result;
    for (const auto& part : parts)
        result += "/" + part;
    return result.empty() ? "/" : result;
}

// The slash added to the root keeps a sibling out: "/w/tree2" starts with "/w/tree" but not with
// "/w/tree/". The root "/" already ends in one.
bool isWithin(const std::string& path, const std::string& root) {
    if (path == root)
        return true;
    auto prefix = root == "/" ? root : root + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// The path with every symbolic link resolved: the longest leading part that exists goes through
// realpath, the rest (not there yet) is appended as written.
std::optional<std::string> resolved(const std::string& standardPath) {
    std::string head = standardPath;
    std::string tail;
    // Each failed round moves the last component from `head` to `tail`. If only "/w" exists,
    // "/w/new/x" becomes "/w/new" and "/x", then "/w" and "/new/x", and the resolved "/w" gets
    // that tail.
    while (true) {
        char buffer[PATH_MAX];
        if (realpath(head.c_str(), buffer))
            return standardized(std::string(buffer) + tail);
        if (head == "/" || head.empty())
            return std::nullopt;
        auto slash = head.rfind('/');
        tail = head.substr(slash) + tail;
        // A slash in first place means the parent is the root, which the cut alone would turn into
        // an empty string.
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

// Splits at spaces only, and runs of them give no empty words. Quotes have no meaning here, so an
// argument cannot contain a space.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= line.size()) {
        auto end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        if (end > start)
            result.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

} // namespace

FileOpener::FileOpener(UserDefaults& defaults, DesktopActions desktop)
    : defaults_(defaults), desktop_(std::move(desktop)) {}

std::optional<std::string> FileOpener::safePath(const std::string& relativePath,
                                                const std::string& worktreePath) {
    // The worktree must be absolute because `standardized` puts a slash in front of whatever it
    // gets, which would turn a relative folder into a different, absolute one.
    if (relativePath.starts_with('/') || !worktreePath.starts_with('/'))
        return std::nullopt;
    auto root = standardized(worktreePath);
    auto candidate = standardized(worktreePath + "/" + relativePath);
    if (!isWithin(candidate, root))
        return std::nullopt;
    // Both sides are resolved, since the worktree may itself lie behind a link; a resolved file
    // compared with an unresolved root would then be refused wrongly.
    auto resolvedRoot = resolved(root);
    auto resolvedCandidate = resolved(candidate);
    if (!resolvedRoot || !resolvedCandidate || !isWithin(*resolvedCandidate, *resolvedRoot))
        return std::nullopt;
    return candidate;
}

void FileOpener::openRelativePath(const std::string& relativePath, std::optional<std::int64_t> line,
                                  const std::string& worktreePath) {
    auto path = safePath(relativePath, worktreePath);
    if (!path)
        return;
    if (!desktop_.isCommandHeld()) {
        request(relativePath, line, worktreePath);
        return;
    }
    auto command = words(defaults_.string(AppSettings::externalEditorKey).value_or(""));
    if (command.empty()) {
        // What the desktop would run rather than show stays in the built-in editor.
        if (mayHandOverToDesktop(*path))
            desktop_.openUrl(QUrl::fromLocalFile(QString::fromStdString(*path)));
        else
            request(relativePath, line, worktreePath);
        return;
    }
    // Added after the split, so a path with spaces stays one argument. Going through env lets the
    // command name its program without a folder, to be found in PATH.
    command.push_back(*path);
    desktop_.startDetached("/usr/bin/env", command);
}

void FileOpener::openAbsolutePath(const std::string& absolutePath, std::optional<std::int64_t> line,
                                  const std::string& worktreePath) {
    request(absolutePath, line, worktreePath);
}

void FileOpener::request(const std::string& path, std::optional<std::int64_t> line,
                         const std::string& worktreePath) {
    defaults_.set("editorFilePath", UserDefaults::Value(path));
    // A missing line is stored as 0, which also overwrites the line of an earlier request.
    defaults_.set("editorFileLine", UserDefaults::Value(line.value_or(0)));
    defaults_.set("editorFileWorktree", UserDefaults::Value(worktreePath));
    // Comes last, so that whoever reacts to the counter finds all three values in place. It also
    // marks a repeated request for the same file, where the other values do not change.
    UtilityTabTarget::increment(defaults_, "editorFileRequest");
}

} // namespace corvanta
