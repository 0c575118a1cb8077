/*
 * Checks two helpers for panes. editorConfigSettings() merges the .editorconfig files found
 * between a file and its worktree, and is tried on temporary trees with root files, links and a
 * fifo. TerminalSchemes keeps in the store, for each path, the appearance that was current when it
 * was last told to remember it.
 */
#include "CorvantaData/Sessions/Panes/EditorSettings.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using namespace corvanta::testing;
namespace fs = std::filesystem;

namespace {

TEST(EditorSettingsTest, EditorConfigFilesUpToTheWorktreeOrARootFile) {
    TemporaryDirectory folder;
    auto worktree = folder / "wt";
    fs::create_directories(worktree + "/sub/deeper");
    fs::create_directories(worktree + "/plain");
    // Lies above the worktree; no case below sees the 7, which shows that the search ends at the
    // worktree folder.
    writeFile(folder / ".editorconfig", "[*]\nindent_size = 7\n");
    writeFile(worktree + "/.editorconfig", "[*]\nindent_style = tab\ntab_width = 8\n");
    writeFile(worktree + "/sub/.editorconfig", "root = true\n[*.txt]\nindent_size = 3\n");
    writeFile(worktree + "/sub/deeper/.editorconfig", "[*]\ninsert_final_newline = true\n");

    struct Case {
        std::string worktree, file;
        std::optional<EditorConfigSettings::IndentStyle> style;
        std::optional<std::int64_t> indentSize, tabWidth;
    };
    using Style = EditorConfigSettings::IndentStyle;
    // For "sub/deeper/a.txt" the size 3 comes from "sub", whose root = true ends the climb before
    // the worktree's tab rules. The file outside gets nothing although a rule file lies beside it.
    // The worktree path has to come without a trailing slash: with one, no rules are found.
    const std::vector<Case> cases{
        {worktree, worktree + "/a.txt", Style::tab, std::nullopt, 8},
        {worktree, worktree + "/plain/a.txt", Style::tab, std::nullopt, 8},
        // The root file in "sub" hides the worktree's own.
        {worktree, worktree + "/sub/deeper/a.txt", std::nullopt, 3, std::nullopt},
        {worktree, folder / "outside.txt", std::nullopt, std::nullopt, std::nullopt},
        {worktree + "/", worktree + "/a.txt", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto settings = editorConfigSettings(c.worktree, c.file);
        EXPECT_EQ(settings.indentStyle, c.style);
        EXPECT_EQ(settings.indentSize, c.indentSize);
        EXPECT_EQ(settings.tabWidth, c.tabWidth);
    }
    // This comes from "deeper" while the size came from "sub": files below a root file add to it.
    EXPECT_EQ(editorConfigSettings(worktree, worktree + "/sub/deeper/a.txt").insertsFinalNewline,
              EditorConfigSettings::Preference::enabled);
}

TEST(EditorSettingsTest, AnEditorConfigThatIsALinkOrAFifoIsSkipped) {
    TemporaryDirectory folder;
    auto worktree = folder / "wt";
    fs::create_directories(worktree + "/fifo");
    writeFile(folder / "elsewhere", "[*]\nindent_size = 5\n");
    fs::create_symlink(folder / "elsewhere", worktree + "/.editorconfig");
    // Opening a fifo for reading normally blocks until a writer comes, so a reader that did not
    // check the file type could hang here.
    ASSERT_EQ(mkfifo((worktree + "/fifo/.editorconfig").c_str(), 0600), 0);
    EXPECT_EQ(editorConfigSettings(worktree, worktree + "/fifo/a.txt"), EditorConfigSettings{});
}

// An agent can make a folder on the way to the file a link to a folder of its choosing: the rule
// files there and below are not read, those above still are.
TEST(EditorSettingsTest, FoldersThatAreLinksAreNotFollowed) {
    TemporaryDirectory folder;
    auto worktree = folder / "wt";
    fs::create_directories(worktree + "/real");
    fs::create_directories(folder / "outside/deeper");
    writeFile(worktree + "/.editorconfig", "[*]\nindent_style = tab\n");
    // If this file were read, its root = true would hide the worktree's tab style and its size 5
    // would show, so the checks below catch either effect.
    writeFile(folder / "outside/.editorconfig", "root = true\n[*]\nindent_size = 5\n");
    writeFile(folder / "outside/deeper/.editorconfig", "[*]\ntab_width = 6\n");
    fs::create_symlink(folder / "outside", worktree + "/linked");
    fs::create_symlink(folder / "outside", worktree + "/real/linked");

    using Style = EditorConfigSettings::IndentStyle;
    // The last path reaches the link through "..", which must not get round the rule.
    for (const auto& file : {worktree + "/linked/a.txt", worktree + "/linked/deeper/a.txt",
                             worktree + "/real/linked/deeper/a.txt", worktree + "/real/../linked/a.txt"}) {
        SCOPED_TRACE(file);
        auto settings = editorConfigSettings(worktree, file);
        EXPECT_EQ(settings.indentStyle, Style::tab);
        EXPECT_EQ(settings.indentSize, std::nullopt);
        EXPECT_EQ(settings.tabWidth, std::nullopt);
    }
}

TEST(EditorSettingsTest, TheAppearanceAtTheLastStartStays) {
    SessionFixture fixture;
    auto appearance = TerminalAppearance::dark;
    // The callback reads the local variable on each call, so assigning to it acts as a switch of
    // the system's appearance.
    TerminalSchemes schemes{fixture.store, [&] { return appearance; }};
    EXPECT_EQ(schemes.launchAppearance("/w"), std::nullopt);
    schemes.rememberTerminalScheme("/w");
    appearance = TerminalAppearance::light;
    // The switch to light does not show until the scheme is remembered again.
    EXPECT_EQ(schemes.launchAppearance("/w"), TerminalAppearance::dark);
    schemes.rememberTerminalScheme("/w");
    EXPECT_EQ(schemes.launchAppearance("/w"), TerminalAppearance::light);
    EXPECT_EQ(fixture.store.load().terminalSchemes.at("/w"), "light");

    // The stored word is matched by case: "dark" would be known, "Dark" reads as nothing
    // remembered.
    fixture.store.updatePersisting([](AppMetadata& record) { record.terminalSchemes["/v"] = "Dark"; });
    EXPECT_EQ(schemes.launchAppearance("/v"), std::nullopt);
}

} // namespace
