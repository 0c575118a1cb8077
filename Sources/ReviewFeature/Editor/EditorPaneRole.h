#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// Which of a worktree's two built-in editors: the one the centre column shows in place of the agent
// terminal, or the one behind the utility pane's Editor tab. Each reads its own keys, formed from a
// global request key's name.
enum class EditorPaneRole { centre, utility };

inline constexpr std::array<EditorPaneRole, 2> allEditorPaneRoles{EditorPaneRole::centre,
                                                                  EditorPaneRole::utility};

std::string_view rawValue(EditorPaneRole role);
std::optional<EditorPaneRole> editorPaneRoleFromRawValue(std::string_view text);
EditorPaneRole other(EditorPaneRole role);

// The role's key: the base, ".", the role's raw value and, for a worktree, "." and its path.
std::string roleKey(EditorPaneRole role, std::string_view base,
                    std::optional<std::string_view> worktreePath = std::nullopt);

// The file the role's editor shows in the worktree: its "editorFilePath" key for the worktree; when
// that key is missing, the older keys that named one worktree per role ("editorFilePath.<role>" when
// "editorFileWorktree.<role>" holds this worktree). None otherwise.
std::optional<std::string> fileShown(EditorPaneRole role, std::string_view worktreePath,
                                     const UserDefaults& defaults);

} // namespace corvanta
