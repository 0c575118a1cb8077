/*
 * Exercises the external editor command from both ends: the text field that writes it and the file
 * opener that turns it into a program and its arguments. The fixture keeps one defaults file in a
 * temporary directory, so a test can type into a pane and then read the store, or open the same
 * file a second time. Text is entered as key events on the field, so a stored value shows that the
 * pane reacted to the edit itself.
 */
#include "AppTests/Support/AppRig.h"
#include "AppTests/Support/WindowPictures.h"
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaData/Platform/FileUserDefaults.h"
#include "CorvantaUI/Foundation/FileOpener.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "Settings/EditorSettingsPane.h"

#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

class EditorSettingsPaneTest : public ::testing::Test {
protected:
    EditorSettingsPaneTest() { testApplication(); }

    std::unique_ptr<EditorSettingsPane> make() {
        auto pane = std::make_unique<EditorSettingsPane>(observable);
        pane->resize(560, 220);
        pane->show();
        return pane;
    }

    // Order matters here: the store takes its path from home, and observable is built on the
    // store, so they are built in this order and destroyed in reverse.
    TemporaryDirectory home;
    FileUserDefaults store{home / "defaults.json"};
    ObservableDefaults observable{store};
};

TEST_F(EditorSettingsPaneTest, EveryKeystrokeIsStoredUntrimmedAndSurvivesARestart) {
    auto pane = make();
    EXPECT_EQ(pane->commandField()->placeholderText(), "e.g. zed --wait");
    EXPECT_FALSE(store.contains(AppSettings::externalEditorKey));
    // The leading space is deliberate, since trimming would store "ze". Checking between the two
    // bursts of typing shows that storing doesn't wait for Return or for the field to lose focus.
    QTest::keyClicks(pane->commandField(), " ze");
    EXPECT_EQ(store.string(AppSettings::externalEditorKey), " ze");
    QTest::keyClicks(pane->commandField(), "d --wait ");
    EXPECT_EQ(store.string(AppSettings::externalEditorKey), " zed --wait ");

    // A second store on the same file sees what is on disk, not what the first one holds in
    // memory, so the write must have reached the file by now.
    FileUserDefaults reread{home / "defaults.json"};
    EXPECT_EQ(reread.string(AppSettings::externalEditorKey), " zed --wait ");
    pane.reset();
    EXPECT_EQ(make()->commandField()->text(), " zed --wait ");
}

TEST_F(EditorSettingsPaneTest, ClearingTheCommandStoresTheEmptyText) {
    store.set(AppSettings::externalEditorKey, "code -w");
    auto pane = make();
    EXPECT_EQ(pane->commandField()->text(), "code -w");
    // Select all and one Backspace empty the field in a single edit, with no shorter command such
    // as "code -" in between.
    pane->commandField()->selectAll();
    QTest::keyClick(pane->commandField(), Qt::Key_Backspace);
    EXPECT_EQ(store.string(AppSettings::externalEditorKey), "");
}

TEST_F(EditorSettingsPaneTest, ACommandWithArgumentsOpensACtrlClickedFileAsSeparateWordsWithoutAShell) {
    std::filesystem::path worktree = home / "tree";
    std::filesystem::create_directories(worktree / "src");
    // The quote, semicolon, space and $(x) would be split or expanded by a shell, so the name
    // arrives whole only if it is passed as one argument.
    std::ofstream(worktree / "src/it's; $(x).txt") << "x";
    auto pane = make();
    QTest::keyClicks(pane->commandField(), "my-editor --wait -n");

    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    std::vector<QUrl> opened;
    DesktopActions desktop{[] { return true; }, [&](const QUrl& url) { opened.push_back(url); },
                           [&](const std::string& program, const std::vector<std::string>& arguments) {
                               started.emplace_back(program, arguments);
                           }};
    FileOpener opener(store, desktop);
    opener.openRelativePath("src/it's; $(x).txt", std::nullopt, worktree);
    ASSERT_EQ(started.size(), 1u);
    std::vector<std::string> words = started[0].second;
    // Guards the end() - 4 below, which would point before the start of a shorter list. Comparing
    // just the last four words leaves room for others in front of the command.
    ASSERT_GE(words.size(), 4u);
    // The opener is given a relative path but is expected to pass an absolute one with symbolic
    // links resolved, hence canonical.
    std::string file = std::filesystem::canonical(worktree / "src/it's; $(x).txt");
    EXPECT_EQ(std::vector<std::string>(words.end() - 4, words.end()),
              (std::vector<std::string>{"my-editor", "--wait", "-n", file}));
    EXPECT_TRUE(opened.empty());
}

TEST_F(EditorSettingsPaneTest, Pictures) {
    store.set(AppSettings::externalEditorKey, "zed --wait");
    auto pane = make();
    savePictures(*pane, "settings-editor");
}

} // namespace
} // namespace corvanta::testing
