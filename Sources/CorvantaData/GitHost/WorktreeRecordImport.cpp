/*
 * Turns a list of worktree paths into stored worktree-to-checkout records, once per mirrors
 * folder. The run looks for the mark file first, then lets checkoutFor judge each path by its
 * shape and by what is on disk, and hands the accepted ones to RepositoryMirror. The mark is
 * written last, so an exception while recording leaves the import to be repeated, and paths
 * recorded by then are passed over.
 */
#include "CorvantaData/GitHost/WorktreeRecordImport.h"

#include "CorvantaData/GitHost/RepositoryMirror.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <system_error>

namespace corvanta {

namespace {

std::string markFile(const MirrorSettings& mirrors) {
    return mirrors.mirrorsFolder() + "/worktrees/imported";
}

// The path with links resolved; empty when it does not exist.
std::string canonical(const std::string& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    return error ? std::string() : resolved.string();
}

bool isPlainFolder(const std::string& path) {
    // lstat does not follow a final link, so a link that points to a folder is refused too.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool WorktreeRecordImport::hasRun() const {
    struct stat info {};
    return ::lstat(markFile(mirrors).c_str(), &info) == 0;
}

std::string WorktreeRecordImport::checkoutFor(const std::string& worktree) const {
    auto root = std::filesystem::path(worktreesDirectory).lexically_normal();
    auto relative = std::filesystem::path(worktree).lexically_normal().lexically_relative(root);
    std::vector<std::string> parts;
    for (const auto& part : relative)
        parts.push_back(part.string());
    // With root /w, "/w/app/x" gives "app" and "x", while "/w/app" has one part and "/w/app/x/y"
    // three.
    if (parts.size() != 2)
        return {};
    // Two parts can still lead outside: "/v" relative to "/w" is "../v".
    for (const auto& part : parts)
        if (part.empty() || part == "." || part == "..")
            return {};
    // A link anywhere on the way would make the record name another folder than the one the host made.
    auto where = (root / parts[0] / parts[1]).string();
    // The root itself may be reached through a link, so both sides of the comparison are resolved.
    auto resolvedRoot = canonical(root.string());
    if (!isPlainFolder(where) || resolvedRoot.empty() ||
        canonical(where) != resolvedRoot + "/" + parts[0] + "/" + parts[1])
        return {};
    return (std::filesystem::path(repositoriesDirectory).lexically_normal() / parts[0]).string();
}

int WorktreeRecordImport::run(const std::vector<std::string>& createdWorktrees) const {
    if (hasRun())
        return 0;
    int recorded = 0;
    for (const auto& worktree : createdWorktrees) {
        auto checkout = checkoutFor(worktree);
        if (checkout.empty() || RepositoryMirror::isRecordedWorktree(mirrors, worktree))
            continue;
        RepositoryMirror::recordWorktree(mirrors, worktree, checkout);
        ++recorded;
    }
    std::error_code error;
    // An error here is not reported: without the folder, opening the mark below fails and throws.
    std::filesystem::create_directories(mirrors.mirrorsFolder() + "/worktrees", error);
    std::ofstream mark(markFile(mirrors), std::ios::binary | std::ios::trunc);
    if (!mark)
        throw std::system_error(errno, std::generic_category(), "Cannot write " + markFile(mirrors));
    return recorded;
}

} // namespace corvanta
