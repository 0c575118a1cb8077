/*
 * Checks in two stages where a named file may lie: `resolve` works on the text of the path alone,
 * and `staysInside` then asks the file system where links lead. Both rest on `within`, which
 * compares paths first brought to one form.
 */
#include "ReviewFeature/Editor/WorktreeFilePath.h"

#include <filesystem>

namespace corvanta {

namespace {

namespace fs = std::filesystem;

std::string standardised(const std::string& path) {
    std::string text = fs::path(path).lexically_normal().string();
    // Normalising keeps a trailing slash, which `within` would take for part of the name; a lone
    // "/" stays.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool within(const std::string& path, const std::string& root) {
    // The character after the root must be a slash: "/w/app2" starts with "/w/app" but is not
    // inside it.
    return path == root ||
           (path.size() > root.size() && path.starts_with(root) && (root == "/" || path[root.size()] == '/'));
}

} // namespace

std::optional<std::string> WorktreeFilePath::resolve(const std::string& worktreePath,
                                                     const std::string& given) {
    const bool absolute = given.starts_with('/');
    std::string root = standardised(worktreePath);
    std::string candidate = standardised(absolute ? given : worktreePath + "/" + given);
    if (absolute || within(candidate, root))
        return candidate;
    return std::nullopt;
}

bool WorktreeFilePath::staysInside(const std::string& worktreePath, const std::string& given,
                                   const std::string& path) {
    if (given.starts_with('/'))
        return true;
    std::error_code error;
    fs::path root = fs::canonical(fs::path(worktreePath), error);
    if (error)
        return false;
    // The part of the path that exists, with its links followed; a new file's missing tail as named.
    fs::path resolved = fs::weakly_canonical(fs::path(path), error);
    if (error)
        return false;
    return within(standardised(resolved.string()), standardised(root.string()));
}

} // namespace corvanta
