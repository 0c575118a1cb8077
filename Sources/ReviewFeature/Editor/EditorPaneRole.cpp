/*
 * Names the two editor roles as text, forms the user-defaults keys of a role from those names, and
 * looks up through them which file a role shows in a worktree.
 */
#include "ReviewFeature/Editor/EditorPaneRole.h"

namespace corvanta {

std::string_view rawValue(EditorPaneRole role) {
    return role == EditorPaneRole::centre ? "centre" : "utility";
}

std::optional<EditorPaneRole> editorPaneRoleFromRawValue(std::string_view text) {
    for (auto role : allEditorPaneRoles)
        if (rawValue(role) == text)
            return role;
    return std::nullopt;
}

EditorPaneRole other(EditorPaneRole role) {
    return role == EditorPaneRole::centre ? EditorPaneRole::utility : EditorPaneRole::centre;
}

// For example, the centre role, "editorFilePath" and "/w/a" give "editorFilePath.centre./w/a".
std::string roleKey(EditorPaneRole role, std::string_view base,
                    std::optional<std::string_view> worktreePath) {
    std::string key(base);
    key += '.';
    key += rawValue(role);
    if (worktreePath) {
        key += '.';
        key += *worktreePath;
    }
    return key;
}

std::optional<std::string> fileShown(EditorPaneRole role, std::string_view worktreePath,
                                     const UserDefaults& defaults) {
    auto key = roleKey(role, "editorFilePath", worktreePath);
    // A present key ends the search whatever it holds, so the older keys cannot bring back a file
    // that was closed under this one.
    if (defaults.contains(key))
        return defaults.string(key);
    if (defaults.string(roleKey(role, "editorFileWorktree")) == std::string(worktreePath))
        return defaults.string(roleKey(role, "editorFilePath"));
    return std::nullopt;
}

} // namespace corvanta
