#pragma once

#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Terminal/TerminalAppearance.h"
#include "CorvantaDomain/Text/EditorConfigSettings.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace corvanta {

// The EditorConfig settings of a worktree's file, from the ".editorconfig" files of its folder and
// the folders above it up to the worktree; a file outside the worktree gets the empty settings.
// Files that cannot be read (links, special files, more than `editorConfigByteLimit`) are skipped.
EditorConfigSettings editorConfigSettings(const std::string& worktreePath, const std::string& filePath);
inline constexpr std::size_t editorConfigByteLimit = 1 << 20;

// The light or dark appearance an agent pane keeps: the system's at the last start in its worktree.
struct TerminalSchemes {
    // The system's current appearance; the interface reads it from its palette.
    using AppearanceReader = std::function<TerminalAppearance()>;

    MetadataStore store;
    AppearanceReader systemAppearance = [] { return TerminalAppearance::light; };

    std::optional<TerminalAppearance> launchAppearance(const std::string& worktreePath) const;
    // Records the current appearance for the worktree; a failed write keeps the previous one.
    void rememberTerminalScheme(const std::string& worktreePath) const;
};

} // namespace corvanta
