// The key rule that ties the main window's routing to the panes, and the file a role shows for a
// worktree under the current and the older keys.

#include "ReviewFeature/Editor/EditorPaneRole.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// An absent worktree and an empty one give different keys: the first ends after the role, as in
// "editorFilePath.centre", the second keeps the joining dot, as in "editorFilePath.centre.". Dots,
// spaces and slashes in a path go in unescaped.
TEST(EditorPaneRoleKeys, KeysAreTheBaseTheRoleAndTheWorktreePathUnchanged) {
    struct Case {
        EditorPaneRole role;
        std::string base;
        std::optional<std::string> worktree;
        std::string key;
    };
    const std::vector<Case> cases = {
        {EditorPaneRole::centre, "editorFilePath", "/w/app", "editorFilePath.centre./w/app"},
        {EditorPaneRole::centre, "editorFilePath", std::nullopt, "editorFilePath.centre"},
        {EditorPaneRole::centre, "editorFilePath", "", "editorFilePath.centre."},
        {EditorPaneRole::utility, "editorFileLine", "/w/app", "editorFileLine.utility./w/app"},
        {EditorPaneRole::utility, "finderQuery", std::nullopt, "finderQuery.utility"},
        {EditorPaneRole::utility, "editorFilePath", "/w/a.b/c d/x.y",
         "editorFilePath.utility./w/a.b/c d/x.y"},
    };
    for (const auto& c : cases) {
        // Keeps absent apart from empty: no worktree stays nullopt, while "" becomes a present,
        // empty view and so earns the trailing dot. The view points into the row, which outlives
        // the call.
        std::optional<std::string_view> worktree;
        if (c.worktree)
            worktree = *c.worktree;
        EXPECT_EQ(roleKey(c.role, c.base, worktree), c.key) << c.key;
    }
}

// Matching is exact: another case, another spelling or one trailing space gives no role instead of
// a nearest guess.
TEST(EditorPaneRoleKeys, OnlyTheExactRawValuesAreRoles) {
    const std::vector<std::pair<std::string, std::optional<EditorPaneRole>>> cases = {
        {"centre", EditorPaneRole::centre},
        {"utility", EditorPaneRole::utility},
        {"Centre", std::nullopt},
        {"UTILITY", std::nullopt},
        {"", std::nullopt},
        {"center", std::nullopt},
        {"centre ", std::nullopt},
    };
    for (const auto& [text, role] : cases)
        EXPECT_EQ(editorPaneRoleFromRawValue(text), role) << '"' << text << '"';
    EXPECT_EQ(other(EditorPaneRole::centre), EditorPaneRole::utility);
    EXPECT_EQ(other(EditorPaneRole::utility), EditorPaneRole::centre);
    // Pins which role comes first in the list, so reordering it fails here.
    EXPECT_EQ(allEditorPaneRoles[0], EditorPaneRole::centre);
}

// The new key is looked up first and wins whenever it is present, even when empty. Failing that,
// the older path counts if the older worktree key equals the asked worktree in full: "/w/ap" does
// not match "/w/app".
TEST(EditorPaneRoleKeys, TheFileShownFallsBackToTheOlderKeysOnlyWhileTheNewKeyIsAbsent) {
    const std::string worktree = "/w/app";
    struct Case {
        const char* name;
        std::optional<std::string> newKey;
        std::optional<std::string> legacyWorktree;
        std::optional<std::string> legacyPath;
        std::string asked;
        // Empty text and nullopt differ: "" says the file was closed, nullopt that nothing is
        // stored for this worktree.
        std::optional<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"new key wins", "src/a.c", worktree, "docs/notes.txt", worktree, "src/a.c"},
        {"new key empty: closed, older keys ignored", "", worktree, "docs/notes.txt", worktree, ""},
        {"older keys for this worktree", std::nullopt, worktree, "docs/notes.txt", worktree,
         "docs/notes.txt"},
        {"older keys for another worktree", std::nullopt, worktree, "docs/notes.txt", "/w/other",
         std::nullopt},
        {"older worktree is a prefix only", std::nullopt, "/w/ap", "docs/notes.txt", worktree, std::nullopt},
        {"older worktree without a path", std::nullopt, worktree, std::nullopt, worktree, std::nullopt},
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt, worktree, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh store for each row, so keys left by one row cannot answer for the next.
        InMemoryUserDefaults defaults;
        // Stored under the fixed worktree, not the asked one, so the row asking for "/w/other"
        // looks where nothing was written.
        if (c.newKey)
            defaults.set("editorFilePath.centre." + worktree, UserDefaults::Value(*c.newKey));
        if (c.legacyWorktree)
            defaults.set("editorFileWorktree.centre", UserDefaults::Value(*c.legacyWorktree));
        if (c.legacyPath)
            defaults.set("editorFilePath.centre", UserDefaults::Value(*c.legacyPath));
        EXPECT_EQ(fileShown(EditorPaneRole::centre, c.asked, defaults), c.shown) << c.name;
        // The other role's keys are its own.
        EXPECT_EQ(fileShown(EditorPaneRole::utility, c.asked, defaults), std::nullopt) << c.name;
        // Nothing is migrated or removed.
        EXPECT_EQ(defaults.contains("editorFilePath.centre"), c.legacyPath.has_value()) << c.name;
        // A lookup that copied the older path to the new key would fail here: in the third row
        // "docs/notes.txt" is shown, yet the new key must still be absent.
        EXPECT_EQ(defaults.contains("editorFilePath.centre." + c.asked),
                  c.newKey.has_value() && c.asked == worktree)
            << c.name;
    }
}

} // namespace
} // namespace corvanta
