/*
 * Drives the advanced settings pane through its own buttons, steppers and switches, and checks
 * both what it shows and what reaches the settings store. The fixture gives each test a temporary
 * home that holds the store, the workspace paths and the performance log directory, and replaces
 * the folder dialog with a scripted answer. Tests put values in the store or the environment
 * first, then build the pane, act on it and read both sides back. The performance log is steered
 * by environment variables and a cached answer that belong to the whole process, so the fixture
 * sets them up and clears them around each test.
 */
#include "AppTests/Support/AppRig.h"
#include "AppTests/Support/WindowPictures.h"
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaData/Platform/FileUserDefaults.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "Settings/AdvancedSettingsPane.h"
#include "Settings/SettingsLabel.h"
#include "Settings/SettingsStepper.h"

#include <QCheckBox>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

class AdvancedPane : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so home exists when logDirectory() is read.
    // An inherited CORVANTA_PERFORMANCE_LOG is removed because it would hold the log on and break
    // the tests that expect it off.
    AdvancedPane() {
        testApplication();
        setenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY", logDirectory().c_str(), 1);
        unsetenv("CORVANTA_PERFORMANCE_LOG");
    }
    ~AdvancedPane() override {
        unsetenv("CORVANTA_PERFORMANCE_LOG");
        // Drops the cached answer, so no later test sees this one's log as on.
        PerformanceLog::setEnabled(false);
        // Comes last, so that the setEnabled call above still works on the log directory under
        // home.
        unsetenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY");
    }

    // Names the directory without creating it; the performance switch test relies on it being
    // absent at first.
    std::string logDirectory() const { return home / "log/corvanta"; }

    // Both callbacks capture the fixture, so the pane must not outlive it. The second one stands
    // in for the folder dialog: it notes the folder it was told to start in and returns the
    // scripted answer. The pane is shown because isVisible() is false for children of a hidden
    // window, and its fixed width makes the long path test cut its text.
    std::unique_ptr<AdvancedSettingsPane> make() {
        auto pane = std::make_unique<AdvancedSettingsPane>(
            observable, [this] { return paths; },
            [this](QWidget*, const QString& start) {
                starts.push_back(start);
                return answer;
            });
        pane->resize(640, 560);
        pane->show();
        return pane;
    }

    // Declared first because the store and the paths below are built from it; it is also destroyed
    // after them.
    TemporaryDirectory home;
    FileUserDefaults store{home / "defaults.json"};
    ObservableDefaults observable{store};
    WorkspacePaths paths = WorkspacePaths::make("host", home / "Shared/sv-host", home / "sandbox",
                                                home / "state.json", home / "app");
    // The next folder choice's result; an empty optional plays a cancelled dialog.
    std::optional<QString> answer;
    std::vector<QString> starts;
};

// Reads the colour from the label's palette, so no pixels have to be compared.
QColor shownColour(const SettingsLabel& label) {
    return label.palette().color(QPalette::WindowText);
}

TEST_F(AdvancedPane, AFreshUserSeesTheFallbacksTheDefaultCadenceAndTheSleepSwitchOn) {
    auto pane = make();
    for (auto* row : {pane->repositoriesRow(), pane->worktreesRow()}) {
        EXPECT_EQ(row->pathLabel()->tone(), SettingsLabel::Tone::secondary) << row->title().toStdString();
        EXPECT_FALSE(row->defaultButton()->isVisible());
        EXPECT_EQ(shownColour(*row->pathLabel()), InterfaceColors::secondaryLabel(pane->palette()));
    }
    EXPECT_EQ(pane->repositoriesRow()->shownPath().toStdString(), paths.sharedWorkspace + "/repositories");
    EXPECT_EQ(pane->worktreesRow()->shownPath().toStdString(), paths.sharedWorkspace + "/worktrees");
    EXPECT_EQ(pane->pollStepper()->labelText(), "5 s");
    EXPECT_EQ(pane->stackStepper()->labelText(), "60 s");
    EXPECT_TRUE(pane->sleepSwitch()->isChecked());
    EXPECT_FALSE(pane->performanceSwitch()->isChecked());
    EXPECT_EQ(pane->worktreesRow()->chooseButton()->toolTip(), "Pick another directory");
}

TEST_F(AdvancedPane, ChoosingAFolderStoresItAsReturnedAndWorkspacePathsUseItUntilDefault) {
    auto pane = make();
    LocationRow& row = *pane->worktreesRow();
    QString fallback = QString::fromStdString(paths.sharedWorkspace + "/worktrees");

    // A cancelled choice changes nothing and starts in the fallback.
    row.chooseButton()->click();
    // The count shows that the dialog was asked for even though the choice was cancelled.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], fallback);
    EXPECT_FALSE(store.contains(AppSettings::worktreesDirectoryKey));

    // Quotes, a newline and a leading dash are kept exactly as chosen.
    QString odd = QString::fromStdString(std::string(home / "it's \"odd\"\n-dir"));
    answer = odd;
    row.chooseButton()->click();
    EXPECT_EQ(store.string(AppSettings::worktreesDirectoryKey), odd.toStdString());
    // Reads the folder back through WorkspacePaths as well, since a stored value helps only if the
    // path lookup honours it.
    EXPECT_EQ(paths.worktreesDirectory(store), odd.toStdString());
    // Uses fullText() because text() may hold a version shortened to fit the row.
    EXPECT_EQ(row.pathLabel()->fullText(), odd);
    EXPECT_EQ(row.pathLabel()->tone(), SettingsLabel::Tone::primary);
    EXPECT_EQ(shownColour(*row.pathLabel()), pane->palette().color(QPalette::WindowText));
    EXPECT_TRUE(row.defaultButton()->isVisible());
    EXPECT_EQ(row.defaultButton()->toolTip(), QStringLiteral("Back to ") + fallback);

    // The next choice starts where the row points now.
    answer.reset();
    // The answer is empty again, so this click records the start folder and leaves the stored one
    // alone.
    row.chooseButton()->click();
    EXPECT_EQ(starts.back(), odd);

    row.defaultButton()->click();
    EXPECT_EQ(paths.worktreesDirectory(store), fallback.toStdString());
    EXPECT_EQ(row.shownPath(), fallback);
    EXPECT_EQ(row.pathLabel()->tone(), SettingsLabel::Tone::secondary);
    EXPECT_FALSE(row.defaultButton()->isVisible());
    // The other row is untouched.
    EXPECT_FALSE(store.contains(AppSettings::repositoriesDirectoryKey));
}

// The Default button depends on whether a folder is stored, not on whether it differs from the
// fallback. Here both paths are equal and the button still shows.
TEST_F(AdvancedPane, ChoosingTheFallbackItselfStoresItAndKeepsDefaultShown) {
    auto pane = make();
    answer = QString::fromStdString(paths.sharedWorkspace + "/repositories");
    pane->repositoriesRow()->choose();
    EXPECT_EQ(store.string(AppSettings::repositoriesDirectoryKey), answer->toStdString());
    EXPECT_TRUE(pane->repositoriesRow()->defaultButton()->isVisible());
}

TEST_F(AdvancedPane, ALongPathIsCutInTheMiddleOnOneLine) {
    auto pane = make();
    // The path has 328 characters, 19 + 300 + 9, far more than a pane 640 wide can show on one
    // line. The distinct head and tail prove that the cut falls in between.
    QString deep =
        QStringLiteral("/start-of-the-path/") + QString(300, QLatin1Char('x')) + QStringLiteral("/tail-end");
    answer = deep;
    pane->repositoriesRow()->choose();
    QString shown = pane->repositoriesRow()->pathLabel()->text();
    EXPECT_LT(shown.size(), deep.size());
    // U+2026 is the ellipsis that marks the cut.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/start"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("end"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
}

// One stored value with the labels expected before and after a single step; an empty stored means
// the key is missing.
struct StepperCase {
    const char* name;
    const char* key;
    std::optional<nlohmann::json> stored;
    const char* label;
    const char* afterUp;   // label after one step up from the stored value
    const char* afterDown; // label after one step down from the stored value
};

// The poll stepper moves by 1 between 2 and 60 and falls back to 5; the stack stepper moves by 15
// between 15 and 600 and falls back to 60. Fractions are cut, so 37.5 shows 37 and steps to 52 or
// 22. A step past a bound stops there: 20 goes down to 15, not 5. A stored 90 is shown as it is,
// stays at 90 on the way up and drops to 60 on the way down.
TEST_F(AdvancedPane, SteppersLabelAndMoveWithinTheirBoundsWhateverIsStored) {
    const StepperCase cases[] = {
        {"poll missing", AppSettings::pollIntervalKey, std::nullopt, "5 s", "6 s", "4 s"},
        {"poll at the floor", AppSettings::pollIntervalKey, 2, "2 s", "3 s", "2 s"},
        {"poll at the ceiling", AppSettings::pollIntervalKey, 60, "60 s", "60 s", "59 s"},
        {"poll negative", AppSettings::pollIntervalKey, -4, "5 s", "6 s", "4 s"},
        {"poll fractional", AppSettings::pollIntervalKey, 7.9, "7 s", "8 s", "6 s"},
        {"poll as text", AppSettings::pollIntervalKey, "12 seconds", "12 s", "13 s", "11 s"},
        {"poll as a list", AppSettings::pollIntervalKey, nlohmann::json::array({1, 2}), "5 s", "6 s", "4 s"},
        {"poll past the ceiling", AppSettings::pollIntervalKey, 90, "90 s", "90 s", "60 s"},
        {"stack missing", AppSettings::stackIntervalKey, std::nullopt, "60 s", "75 s", "45 s"},
        {"stack fractional", AppSettings::stackIntervalKey, 37.5, "37 s", "52 s", "22 s"},
        {"stack near the floor", AppSettings::stackIntervalKey, 20, "20 s", "35 s", "15 s"},
        {"stack at the ceiling", AppSettings::stackIntervalKey, 600, "600 s", "600 s", "585 s"},
        {"stack zero", AppSettings::stackIntervalKey, 0, "60 s", "75 s", "45 s"},
        {"stack as text", AppSettings::stackIntervalKey, "abc", "60 s", "75 s", "45 s"},
        {"stack as an object", AppSettings::stackIntervalKey, nlohmann::json::object(), "60 s", "75 s",
         "45 s"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        for (const char* direction : {"up", "down"}) {
            // Stored again for each direction, so the step down starts from the case's value and
            // not from the result of the step up. The pane is built afterwards to read it afresh.
            store.set(item.key, item.stored);
            auto pane = make();
            bool isPoll = std::string(item.key) == AppSettings::pollIntervalKey;
            SettingsStepper& stepper = isPoll ? *pane->pollStepper() : *pane->stackStepper();
            EXPECT_EQ(stepper.labelText().toStdString(), item.label);
            bool up = std::string(direction) == "up";
            up ? stepper.stepUp() : stepper.stepDown();
            EXPECT_EQ(stepper.labelText().toStdString(), up ? item.afterUp : item.afterDown) << direction;
        }
    }
}

TEST_F(AdvancedPane, TheSleepSwitchWritesItsKeyAndFollowsOtherWriters) {
    auto pane = make();
    pane->sleepSwitch()->click();
    EXPECT_FALSE(AppSettings::inhibitsSleep(store));
    // Switching off stores an explicit false; a missing key would read as on, as the fresh user
    // test shows.
    EXPECT_TRUE(store.contains(AppSettings::inhibitsSleepKey));
    // Written behind the pane's back. The switch may follow only once events are processed, hence
    // the wait.
    store.set(AppSettings::inhibitsSleepKey, true);
    EXPECT_TRUE(processEventsUntil([&] { return pane->sleepSwitch()->isChecked(); }));
}

TEST_F(AdvancedPane, ThePerformanceSwitchFlipsTheSwitchFileAndShowsTheNewStateAtOnce) {
    auto pane = make();
    // Asked once while off, so a stale cached answer would show if the switch did not drop it.
    EXPECT_FALSE(PerformanceLog::isEnabled());
    std::filesystem::path switchFile = PerformanceLog::switchFile();
    // Asserted before any click, so a wrong location ends the test before a switch file outside
    // the temporary home is touched.
    ASSERT_EQ(switchFile.parent_path(), std::filesystem::path(logDirectory()));
    // With no directory yet, the first click has to create it along with the file.
    ASSERT_FALSE(std::filesystem::exists(logDirectory()));

    pane->performanceSwitch()->click();
    EXPECT_TRUE(std::filesystem::is_regular_file(switchFile));
    EXPECT_TRUE(pane->performanceSwitch()->isChecked());
    // The generation rises by one per flip, 1 after switching on and 2 after switching off.
    EXPECT_EQ(pane->logGeneration(), 1);

    pane->performanceSwitch()->click();
    EXPECT_FALSE(std::filesystem::exists(switchFile));
    EXPECT_FALSE(pane->performanceSwitch()->isChecked());
    EXPECT_EQ(pane->logGeneration(), 2);
}

TEST_F(AdvancedPane, WithTheEnvironmentVariableSetTheLogStaysOnWhenSwitchedOff) {
    // Creates the switch file first, so that the click below has one to remove.
    PerformanceLog::setEnabled(true);
    setenv("CORVANTA_PERFORMANCE_LOG", "1", 1);
    auto pane = make();
    EXPECT_TRUE(pane->performanceSwitch()->isChecked());
    pane->performanceSwitch()->click();
    EXPECT_FALSE(std::filesystem::exists(PerformanceLog::switchFile()));
    // The file is gone but the variable still holds the log on, so the switch shows the real state
    // and not the one clicked.
    EXPECT_TRUE(pane->performanceSwitch()->isChecked());
}

// Chooses a folder for one row only, so the picture holds a chosen path beside a fallback one.
TEST_F(AdvancedPane, Pictures) {
    answer = QString::fromStdString(home / "Projects/checkouts");
    auto pane = make();
    pane->repositoriesRow()->choose();
    savePictures(*pane, "settings-advanced");
}

} // namespace
} // namespace corvanta::testing
