#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Foundation/DesktopActions.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta {

// Opens worktree files: in the built-in editor, or with Ctrl held in the external editor (with none
// set, the desktop's default application, unless the file is one the desktop would run).
class FileOpener {
public:
    FileOpener(UserDefaults& defaults, DesktopActions desktop);

    // A file of the worktree by its relative path; nothing happens when the path leaves the worktree.
    void openRelativePath(const std::string& relativePath, std::optional<std::int64_t> line,
                          const std::string& worktreePath);
    // Asks the built-in editor for a file by absolute path (the companion editor tool's requests).
    void openAbsolutePath(const std::string& absolutePath, std::optional<std::int64_t> line,
                          const std::string& worktreePath);

    // The absolute path of a worktree-relative path, or none when it would leave the worktree: by its
    // words ("a/../b" stays inside) and, since agents write the worktree, also through every symbolic
    // link on the way, so a link pointing out of the worktree is refused.
    static std::optional<std::string> safePath(const std::string& relativePath,
                                               const std::string& worktreePath);

private:
    void request(const std::string& path, std::optional<std::int64_t> line, const std::string& worktreePath);

    UserDefaults& defaults_;
    DesktopActions desktop_;
};

} // namespace corvanta
