/*
 * Checks how the application's folders and its sandbox state are worked out. AppEnvironment::make
 * gets the account, the variables and the resource folder as arguments, so the cases run without
 * touching the real environment of the process. The path tests are tables: a relative or empty
 * folder must give the same result as none, so that no path depends on the working folder.
 */
#include "Shell/AppEnvironment.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// The login name is fixed because expected paths contain it, as in sv-ann and sandvault-ann; just
// the home varies.
WorkspacePaths::Account account(std::string home) {
    WorkspacePaths::Account made;
    made.loginName = "ann";
    made.homeDirectory = std::move(home);
    return made;
}

TEST(AppEnvironment, FoldersComeFromTheAccountAndAbsoluteXdgFoldersOnly) {
    // An empty defaultsFile means that there is no file to store settings in. An absent
    // metadataFile means that the case makes no claim about it.
    struct Case {
        const char* name;
        std::string home;
        std::map<std::string, std::string> variables;
        std::string defaultsFile;
        std::optional<std::string> metadataFile;
    };
    const Case cases[] = {
        {"no XDG folders",
         "/home/ann",
         {},
         "/home/ann/.config/Corvanta/defaults.json",
         "/home/ann/.local/share/Corvanta/state.json"},
        {"absolute XDG folders",
         "/home/ann",
         {{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}},
         "/cfg/Corvanta/defaults.json",
         "/data/Corvanta/state.json"},
        {"relative XDG folders are ignored",
         "/home/ann",
         {{"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", "data"}},
         "/home/ann/.config/Corvanta/defaults.json",
         "/home/ann/.local/share/Corvanta/state.json"},
        {"empty XDG folders are ignored",
         "/home/ann",
         {{"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}},
         "/home/ann/.config/Corvanta/defaults.json",
         "/home/ann/.local/share/Corvanta/state.json"},
        // $HOME plays no part: only the account's home and the XDG folders count.
        {"HOME relative",
         "/home/ann",
         {{"HOME", "somewhere"}},
         "/home/ann/.config/Corvanta/defaults.json",
         "/home/ann/.local/share/Corvanta/state.json"},
        // Without any absolute folder the settings stay in memory rather than land in the working folder.
        {"no usable home", "", {}, "", std::nullopt},
        {"relative home", "ann", {}, "", std::nullopt},
    };
    // The case name goes with each check, and EXPECT lets the remaining cases run after a failure.
    for (const auto& example : cases) {
        auto environment = AppEnvironment::make(account(example.home), example.variables, "/opt/corvanta");
        EXPECT_EQ(environment.defaultsFile, example.defaultsFile) << example.name;
        if (example.metadataFile) {
            EXPECT_EQ(environment.paths.metadataFile, *example.metadataFile) << example.name;
        }
        EXPECT_EQ(environment.paths.hostUser, "ann") << example.name;
        EXPECT_EQ(environment.resourceDirectory, "/opt/corvanta") << example.name;
    }
}

// With /t/users given, the workspace is /t/users/Shared/sv-ann and the sandbox home
// /t/users/sandvault-ann. Without a usable value both lie under /home, whatever the account's own
// home is.
TEST(AppEnvironment, TheWorkspaceAndSandboxHomeLieInAnAbsoluteUsersFolderWhenOneIsGiven) {
    struct Case {
        const char* name;
        std::string value;
        std::string sharedWorkspace;
        std::string sandboxHome;
    };
    const Case cases[] = {
        {"absolute", "/t/users", "/t/users/Shared/sv-ann", "/t/users/sandvault-ann"},
        {"relative is ignored", "t/users", "/home/Shared/sv-ann", "/home/sandvault-ann"},
        {"empty is ignored", "", "/home/Shared/sv-ann", "/home/sandvault-ann"},
    };
    for (const auto& c : cases) {
        // The resource folder is left empty, as these checks do not look at it.
        auto environment =
            AppEnvironment::make(account("/home/ann"), {{"CORVANTA_USERS_DIRECTORY", c.value}}, "");
        EXPECT_EQ(environment.paths.sharedWorkspace, c.sharedWorkspace) << c.name;
        EXPECT_EQ(environment.paths.sandboxHome, c.sandboxHome) << c.name;
        // The account's own folders stay where they are.
        EXPECT_EQ(environment.defaultsFile, "/home/ann/.config/Corvanta/defaults.json") << c.name;
    }
}

// Presence decides, not content: an empty SV_SESSION_ID still counts as inside. This differs from
// the folder variables above, where an empty value is treated as absent.
TEST(AppEnvironment, InsideTheSandboxWhenTheSessionVariableIsSetToAnything) {
    EXPECT_FALSE(AppEnvironment::make(account("/home/ann"), {}, "").isInsideSandbox());
    EXPECT_TRUE(AppEnvironment::make(account("/home/ann"), {{"SV_SESSION_ID", ""}}, "").isInsideSandbox());
    EXPECT_TRUE(AppEnvironment::make(account("/home/ann"), {{"SV_SESSION_ID", "7"}}, "").isInsideSandbox());
}

} // namespace
} // namespace corvanta
