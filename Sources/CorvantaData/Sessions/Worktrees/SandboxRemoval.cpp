/*
 * Decides whether a path may be deleted and, separately, runs shell lines as the sandbox user. The
 * two halves do not call each other: `run` does not judge the path it is given, so a caller has to
 * ask for a refusal first. A folder is judged on its text alone and then by the same rules with
 * links resolved, and either pass can refuse it; a transcript has to pass in both forms as well.
 * Nothing is kept between calls.
 */
#include "CorvantaData/Sessions/Worktrees/SandboxRemoval.h"

#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace corvanta {

namespace {

// Resolves every link of an existing path; none when it does not exist.
std::optional<std::string> realPath(const std::string& path) {
    // Other failures give none too, such as a folder that may not be searched or a loop of links.
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return std::nullopt;
    return std::string(buffer);
}

// A root or home that cannot be resolved still takes part in the comparison, as it is written.
std::string resolvedOrSame(const std::string& path) {
    return realPath(path).value_or(path);
}

bool isAtOrBelow(std::string_view path, std::string_view root) {
    return path == root || SandboxRemoval::isStrictlyBelow(path, root);
}

// Homes are judged before roots, and one objection is enough even when another root would allow
// the path. With the roots "/w" and "/w/repos", the path "/w/repos" lies strictly below the first
// but is refused because it is the second.
std::optional<std::string> refusalOf(const std::string& path, const std::vector<std::string>& roots,
                                     const std::vector<std::string>& homes) {
    for (const auto& home : homes) {
        if (home.empty())
            continue;
        // The arguments are turned round on purpose: the question is whether the home lies at or
        // below the path. For the home "/Users/me" this refuses both "/Users/me" and "/Users".
        if (isAtOrBelow(home, path))
            return "a home folder lies there";
        // Compared for equality, so what lies inside a guarded folder is left to the roots to
        // decide.
        for (const auto& guarded : SandboxRemoval::guardedFolders())
            if (path == home + "/" + guarded)
                return "the folder is guarded";
    }
    bool inside = false;
    for (const auto& root : roots) {
        // A root written as "/" is dropped by `usableRoots`, but one that is a link can still
        // resolve to "/", and that would put every absolute path inside the workspace.
        if (root.empty() || root == "/")
            continue;
        if (isAtOrBelow(root, path))
            return "it holds a workspace folder";
        inside = inside || SandboxRemoval::isStrictlyBelow(path, root);
    }
    // With no root left to compare, `inside` stays false and the path is refused.
    if (!inside)
        return "the path is outside the workspace's folders";
    return std::nullopt;
}

std::vector<std::string> usableRoots(const std::vector<std::string>& roots) {
    std::vector<std::string> usable;
    for (const auto& root : roots)
        if (SandboxRemoval::isNormalAbsolute(root))
            usable.push_back(root);
    return usable;
}

} // namespace

const std::vector<std::string>& SandboxRemoval::guardedFolders() {
    static const std::vector<std::string> names{"Documents", "Desktop", "Downloads",
                                                "Movies",    "Music",   "Pictures"};
    return names;
}

// `remove` goes into the shell line unquoted so that it splits into the command and its flags, so
// it must not carry outside text. The third argument is for the error message, hence the plain
// path.
ProcessResult SandboxRemoval::run(std::string_view remove, const std::string& path) const {
    return runAsSandboxUser(std::string(remove) + " " + shellQuoted(path), std::string(purpose),
                            std::string(remove) + " " + path);
}

ProcessResult SandboxRemoval::runAsSandboxUser(const std::string& payload, const std::string& role,
                                               const std::string& operation) const {
    auto words = launcher.command(payload, launcher.sharedWorkspace(), makeUuid(), role);
    try {
        return processes->run(words, std::nullopt, {}, std::nullopt, {}, timeLimit);
    } catch (const TimeLimitError& error) {
        // Thrown anew so that the message names the operation and not the launcher's long command
        // line; the limit is carried over.
        throw TimeLimitError(operation, error.limit());
    }
}

bool SandboxRemoval::isNormalAbsolute(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/')
        return false;
    std::size_t start = 1;
    // Walks the components one by one. In "/a//b" the first piece is "a", then `start` and `end`
    // are both 3, the piece is empty and the path is refused. After the last piece `start` is one
    // past the size, which ends the loop.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        auto piece = path.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..")
            return false;
        start = end + 1;
    }
    // A zero byte would end the path early in a C call such as realpath, so the path judged and
    // the path used would differ.
    return path.find('\0') == std::string_view::npos;
}

// The separator has to follow the root, so "/w/a" is below "/w" but "/work" is not, and neither
// are "/w" and "/w/". The root must come without a trailing "/"; "/" itself is handled apart
// because it already ends in the separator.
bool SandboxRemoval::isStrictlyBelow(std::string_view path, std::string_view root) {
    if (root == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/';
}

// The last component stays unresolved because removing a link takes the link and not its target. A
// parent of "/" is turned into nothing, so the result is "/name" and not "//name".
std::string SandboxRemoval::resolvedParent(const std::string& path) {
    auto parent = realPath(fileio::parentOf(path));
    if (!parent)
        return path;
    return (*parent == "/" ? "" : *parent) + "/" + fileio::nameOf(path);
}

std::optional<std::string> SandboxRemoval::writtenRefusal(const std::string& path,
                                                          const std::vector<std::string>& roots,
                                                          const std::vector<std::string>& homes) {
    // The shape is checked first because `refusalOf` compares text: "/w/../etc" would otherwise
    // count as below "/w".
    if (!isNormalAbsolute(path))
        return "the path is not a plain absolute path";
    return refusalOf(path, usableRoots(roots), homes);
}

std::optional<std::string> SandboxRemoval::folderRefusal(const std::string& path,
                                                         const std::vector<std::string>& roots,
                                                         const std::vector<std::string>& homes) {
    if (auto refusal = writtenRefusal(path, roots, homes))
        return refusal;
    auto usable = usableRoots(roots);
    // The same judgement once links in the folders above are followed.
    std::vector<std::string> resolvedRoots, resolvedHomes;
    // The roots are resolved as well, or a root reached through a link would no longer contain the
    // resolved path. With "/w/link" pointing to "/etc", the path "/w/link/x" passes as written but
    // is judged here as "/etc/x" and refused.
    std::ranges::transform(usable, std::back_inserter(resolvedRoots), resolvedOrSame);
    for (const auto& home : homes)
        if (!home.empty())
            resolvedHomes.push_back(resolvedOrSame(home));
    return refusalOf(resolvedParent(path), resolvedRoots, resolvedHomes);
}

std::optional<std::string> SandboxRemoval::transcriptRefusal(const std::string& path,
                                                             const std::string& sandboxHome) {
    constexpr auto refusal = "the file is not a conversation transcript";
    if (!isNormalAbsolute(path) || !path.ends_with(".jsonl") || fileio::nameOf(path) == ".jsonl")
        return refusal;
    std::vector<std::string> roots{sandboxHome + "/.claude/projects", sandboxHome + "/.codex/sessions"};
    auto below = [&](const std::string& candidate, bool resolved) {
        return std::ranges::any_of(roots, [&](const std::string& root) {
            return isStrictlyBelow(candidate, resolved ? resolvedOrSame(root) : root);
        });
    };
    // The written path is compared with the written roots and the resolved one with the resolved
    // roots; mixing them would refuse real transcripts when the sandbox home is reached through a
    // link.
    if (!below(path, false) || !below(resolvedParent(path), true))
        return refusal;
    return std::nullopt;
}

} // namespace corvanta
