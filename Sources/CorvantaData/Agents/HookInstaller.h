#pragma once

#include "CorvantaData/Platform/WorkspacePaths.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvanta {

// Installs the agent hook: a script in the sandbox template home's ".claude" folder that appends one
// line per hook event to the session's event file, registered for each event in the settings there.
struct HookInstaller {
    WorkspacePaths paths;

    static constexpr std::array<std::string_view, 8> events{
        "UserPromptSubmit",  "Stop",         "StopFailure", "PostToolUse", "PostToolUseFailure",
        "PermissionRequest", "SessionStart", "SessionEnd"};

    // A settings file the installer will not rewrite, since its content would be lost.
    struct SettingsError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Agents write the settings file as well; a larger one is not read (a hand-kept file is a few
    // kilobytes).
    static constexpr std::size_t settingsByteLimit = 4u << 20;

    explicit HookInstaller(WorkspacePaths paths) : paths(std::move(paths)) {}

    // Makes the events, prompts and worktrees folders, writes the script (mode 0750) and registers it
    // for every event that has no registration of it yet. Throws std::system_error when a folder or
    // file cannot be made or written, and SettingsError, leaving the file untouched, when the settings
    // are larger than `settingsByteLimit`, do not decode as an object or hold hooks in a shape other
    // than an object of lists.
    void ensureInstalled() const;

    std::string scriptPath() const;
    std::string settingsPath() const;
    // The script's text, with the shared workspace as the default events location.
    std::string scriptText() const;
    // The hook command of one event: runs the script when it is there and executable, never fails.
    std::string registrationCommand(std::string_view event) const;

    // The settings file's text with a registration added for each event that lacks one; throws
    // SettingsError for text that cannot be updated without losing some of it.
    std::string settingsWithEntries(const std::optional<std::string>& settings) const;
};

} // namespace corvanta
