/*
 * Runs the general settings pane inside a whole app built on a test environment, covering the
 * agent, commit signing and browser controls. Tests go both ways: they work a control and read the
 * stored key, or change the key and wait for the control to follow. The browsers come from a
 * callback over a fixed list, which also counts how often it is asked.
 */
#include "AppTests/Support/AppRig.h"
#include "AppTests/Support/WindowPictures.h"
#include "DashboardFeature/Launch/AgentOptionPickers.h"
#include "Settings/GeneralSettingsPane.h"
#include "Settings/SettingsLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

class GeneralPane : public ::testing::Test {
protected:
    GeneralPane() : app(rig.environment) {}
    // Blocks until the hook installation has finished. A destructor body runs before the members
    // are destroyed, so the app and the rig are still there while it waits.
    ~GeneralPane() override { app.dependencies().hookInstallation().waitForFinished(); }

    UserDefaults& defaults() { return *app.dependencies().defaults; }
    AgentChoices choices(AgentKind kind) { return app.dependencies().dashboard->launchChoices(kind); }

    std::unique_ptr<GeneralSettingsPane> make() {
        // The callback captures the fixture and returns a reference to its browsers, so a pane
        // must not outlive the fixture. The tests keep panes in local variables, which go first.
        auto pane = std::make_unique<GeneralSettingsPane>(*app.dependencies().dashboard,
                                                          *app.dependencies().observableDefaults,
                                                          [this]() -> const std::vector<DesktopBrowser>& {
                                                              ++browserQueries;
                                                              return browsers;
                                                          });
        pane->resize(700, 520);
        pane->show();
        return pane;
    }

    // Declared before app because the app is built from its environment, and so destroyed after
    // it.
    AppRig rig;
    CorvantaApp app;
    // Two entries share the name Firefox and differ only in path, so a lookup by name would pick
    // the wrong one.
    std::vector<DesktopBrowser> browsers{{"Firefox", "/usr/share/applications/firefox.desktop"},
                                         {"Firefox", "/opt/share/applications/firefox.desktop"},
                                         {"chromium", "/usr/share/applications/chromium.desktop"}};
    int browserQueries = 0;
};

TEST_F(GeneralPane, AFreshUserStartsOnClaudeAndItsDefaultsAreStored) {
    auto pane = make();
    auto claude = choices(AgentKind::claudeCode);
    ASSERT_NE(pane->optionPickers()->agentPicker(), nullptr);
    EXPECT_EQ(pane->optionPickers()->agentPicker()->currentText(),
              AgentOptionPickers::agentTitle(AgentKind::claudeCode, claude));
    // The test has set neither key, so these values were written while the app and the pane were
    // being set up, without the user picking anything.
    EXPECT_EQ(defaults().string("agentModel"), claude.defaultModel);
    EXPECT_EQ(defaults().string("agentEffort"), claude.defaultEffort);
    EXPECT_TRUE(pane->signingSwitch()->isChecked()) << "signing is on while the key is unset";
}

TEST_F(GeneralPane, TheStoredAgentWordReadsAsCodexOnlyForCodexAndIsKeptUntilPicked) {
    struct Case {
        const char* stored;
        AgentKind shown;
    };
    // Just the exact word "codex" shows Codex. "gemini" and the empty text fall back to Claude,
    // like "claude" itself.
    for (const auto& test : {Case{"codex", AgentKind::codexCLI}, Case{"claude", AgentKind::claudeCode},
                             Case{"gemini", AgentKind::claudeCode}, Case{"", AgentKind::claudeCode}}) {
        defaults().set("agentKind", UserDefaults::Value(std::string(test.stored)));
        auto pane = make();
        EXPECT_EQ(pane->optionPickers()->agentPicker()->currentText(),
                  AgentOptionPickers::agentTitle(test.shown, choices(test.shown)))
            << test.stored;
        // Showing a fallback must not write it back: "gemini" is still stored although the picker
        // reads as Claude.
        EXPECT_EQ(defaults().string("agentKind"), test.stored);
    }
}

TEST_F(GeneralPane, PickingCodexStoresItAndRepairsTheModelAndEffort) {
    // A model that isn't on offer, so keeping it after the pick would fail the search below.
    defaults().set("agentModel", UserDefaults::Value(std::string("no-such-model")));
    auto pane = make();
    auto* picker = pane->optionPickers()->agentPicker();
    int codex =
        picker->findText(AgentOptionPickers::agentTitle(AgentKind::codexCLI, choices(AgentKind::codexCLI)));
    ASSERT_GE(codex, 0);
    picker->setCurrentIndex(codex);
    // In Qt setCurrentIndex doesn't emit activated, which is kept for user choices, so the test
    // emits it. The index is moved first so that a handler sees the new row whether it reads the
    // argument or the picker.
    emit picker->activated(codex);
    auto offered = choices(AgentKind::codexCLI);
    EXPECT_EQ(defaults().string("agentKind"), "codex");
    // A missing model becomes the empty text, so the test reports a failed search instead of
    // reading an empty optional. Any offered model will do, which keeps the test independent of
    // the particular default.
    auto model = defaults().string("agentModel").value_or("");
    EXPECT_NE(std::find(offered.models.begin(), offered.models.end(), model), offered.models.end()) << model;

    // A change made elsewhere (a new-session form) shows here.
    defaults().set("agentKind", UserDefaults::Value(std::string("claude")));
    EXPECT_TRUE(processEventsUntil([&] {
        return picker->currentText() ==
               AgentOptionPickers::agentTitle(AgentKind::claudeCode, choices(AgentKind::claudeCode));
    }));
}

TEST_F(GeneralPane, TheSigningSwitchWritesAtOnce) {
    auto pane = make();
    // The switch starts out on with nothing stored, so a single click must store false. An absent
    // key would not pass the check below, as it doesn't equal a stored false.
    pane->signingSwitch()->click();
    EXPECT_EQ(defaults().object("requireSignedCommits"), UserDefaults::Value(false));
    defaults().set("requireSignedCommits", true);
    EXPECT_TRUE(processEventsUntil([&] { return pane->signingSwitch()->isChecked(); }));
}

TEST_F(GeneralPane, TheBrowserPickerListsTheDesktopBrowsersAndStoresTheEntryPath) {
    defaults().set("externalBrowser",
                   UserDefaults::Value(std::string("/opt/share/applications/firefox.desktop")));
    auto pane = make();
    auto* picker = pane->browserPicker();
    // Text and data are collected as pairs: the user sees the name, and the path in the data is
    // what gets stored.
    std::vector<std::pair<std::string, std::string>> rows;
    for (int index = 0; index < picker->count(); ++index)
        rows.emplace_back(picker->itemText(index).toStdString(),
                          picker->itemData(index).toString().toStdString());
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {"Default browser", ""},
                        {"Firefox", "/usr/share/applications/firefox.desktop"},
                        {"Firefox", "/opt/share/applications/firefox.desktop"},
                        {"chromium", "/usr/share/applications/chromium.desktop"}}));
    // Row 0 is the default browser, so the second Firefox, whose path was stored above, is row 2.
    EXPECT_EQ(picker->currentIndex(), 2) << "rows are told apart by their path";

    picker->setCurrentIndex(3);
    emit picker->activated(3);
    EXPECT_EQ(defaults().string("externalBrowser"), "/usr/share/applications/chromium.desktop");
    // The default row carries empty data, and picking it stores the empty text.
    picker->setCurrentIndex(0);
    emit picker->activated(0);
    EXPECT_EQ(defaults().string("externalBrowser"), "");

    // Showing the pane again would raise the count to 2 if the list were fetched on every show,
    // and could add rows to the four already there.
    pane->hide();
    pane->show();
    EXPECT_EQ(browserQueries, 1) << "the list is asked for once";
    EXPECT_EQ(picker->count(), 4);
}

TEST_F(GeneralPane, AStoredBrowserNoLongerListedStaysShown) {
    defaults().set("externalBrowser", UserDefaults::Value(std::string("/usr/bin/firefox")));
    auto pane = make();
    EXPECT_EQ(pane->browserPicker()->currentText(), "/usr/bin/firefox");
    // The default row, the three listed browsers and one extra row for the stored path, which has
    // no name to show and so appears as the path itself.
    EXPECT_EQ(pane->browserPicker()->count(), 5);
}

TEST_F(GeneralPane, TheSectionsAndCaptionsReadForLinux) {
    auto pane = make();
    std::vector<std::string> texts;
    // findChildren searches the whole widget tree, so labels nested in a section are found too.
    // Further labels are allowed, but each text listed below must match in full, so rewording a
    // caption in the pane means changing it here.
    for (auto* label : pane->findChildren<QLabel*>())
        texts.push_back(label->text().toStdString());
    for (const char* text :
         {"New sessions", "Signing", "Links", "Ctrl-click opens",
          "What the new session form starts on; each form remembers later changes.",
          "Where a Ctrl-clicked web link goes; a plain click stays in the embedded browser."})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    savePictures(*pane, "settings-general-pane");
}

} // namespace
} // namespace corvanta::testing
