#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"

#include <optional>
#include <string>

namespace corvanta {

// The per-user locations: the host user, the sandbox tool's shared workspace and the sandbox user's
// home, the state document and the application's own folder, and the folders below them. Agents run
// as the sandbox user, so everything exchanged with them lies in the shared workspace. Nothing here
// creates a folder; whoever writes into one creates it.
struct WorkspacePaths {
    std::string hostUser;
    std::string sharedWorkspace;
    std::string sandboxHome;
    std::string metadataFile;
    std::string appDirectory;

    // What the paths of an account derive from; the platform's answers come from `running()`.
    struct Account {
        std::string loginName;
        std::string homeDirectory;
        // $XDG_DATA_HOME; absent, empty or relative means "~/.local/share".
        std::optional<std::string> dataHome;
        // Where the accounts' homes and the "Shared" folder lie.
        std::string usersDirectory = "/home";

        static Account running();
    };

    // `appDirectory` absent means the running account's "~/.corvanta".
    static WorkspacePaths make(std::string hostUser, std::string sharedWorkspace, std::string sandboxHome,
                               std::string metadataFile,
                               std::optional<std::string> appDirectory = std::nullopt);
    static WorkspacePaths current();
    static WorkspacePaths current(const Account& account);

    std::string corvantaDirectory() const { return sharedWorkspace + "/corvanta"; }
    // Agent hook event files.
    std::string eventsDirectory() const { return corvantaDirectory() + "/events"; }
    // Launch and autofix prompt files.
    std::string promptsDirectory() const { return corvantaDirectory() + "/prompts"; }
    // Links to worktrees under friendly names.
    std::string friendlyWorktreesDirectory() const { return corvantaDirectory() + "/worktrees"; }
    // The template home whose agent settings hold the hooks.
    std::string userTemplateDirectory() const { return sharedWorkspace + "/user"; }
    // The edit-request spool; development builds keep theirs apart.
    std::string editsDirectory() const {
        return appDirectory + (isProductionBuild() ? "/edits" : "/edits-dev");
    }
    // The settings window's folder when one is stored (used as stored), else the shared workspace's.
    std::string worktreesDirectory(const UserDefaults& defaults) const;
    std::string repositoriesDirectory(const UserDefaults& defaults) const;

    // An installed build (the CORVANTA_PRODUCTION build option).
    static constexpr bool isProductionBuild() {
#if defined(CORVANTA_PRODUCTION) && CORVANTA_PRODUCTION
        return true;
#else
        return false;
#endif
    }
    // Running inside a sandbox session: SV_SESSION_ID is set, to anything (also the empty text).
    static bool isInsideSandbox();

    bool operator==(const WorkspacePaths&) const = default;
};

} // namespace corvanta
