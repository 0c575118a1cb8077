// Font settings reach what is already on screen: an open shell terminal and an open editor take a new
// code font, and the branch stack strip a new interface size, without being made again.

#include "AppTests/Utility/UtilityRig.h"
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Controls/BranchStackStrip.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Panes/TerminalPaneView.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "ReviewFeature/Editor/EditingTextView.h"
#include "ReviewFeature/Editor/EditorPane.h"
#include "ReviewFeature/Editor/FileEditorView.h"
#include "ReviewFeature/Editor/HighlightingTextEditor.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "Settings/FontFamilies.h"
#include "Settings/FontSettingsSection.h"
#include "Settings/FontsSettingsPane.h"
#include "Settings/SettingsStepper.h"
#include "TestSupport/ScratchGit.h"
#include "Utility/PlainButton.h"
#include "Utility/ShellLayers.h"
#include "Utility/UtilityTabStrip.h"
#include "Window/PrimaryColumn.h"
#include "Window/SessionStrip.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

namespace corvanta::testing {
namespace {

namespace fs = std::filesystem;

// Adds to the window fixture what is needed to drive a settings page. The page has to be built on
// the app's own observable defaults, since that is the object through which the widgets already
// open hear of a change.
class LiveFonts : public UtilityWindow {
protected:
    FontSettingsSection& section(FontsSettingsPane& pane, const std::string& nameKey) {
        for (auto* found : pane.sections())
            if (found->group().nameKey == nameKey)
                return *found;
        // Failing here with the key is clearer than handing back a null section, and lets callers
        // use the reference at once.
        throw std::runtime_error("no section for " + nameKey);
    }
    ObservableDefaults& observable() { return *app->dependencies().observableDefaults; }
};

TEST_F(LiveFonts, AnOpenTerminalAndEditorTakeANewCodeFont) {
    open();
    auto item = row("topic");
    const auto& path = item.worktree.path;
    // The file is written before the row is listed and selected, so it exists by the time the
    // editor is asked to show it.
    fs::create_directories(path + "/src");
    std::ofstream(path + "/src/main.c") << "int main(void) {\n    return 0;\n}\n";
    git(path, {"init", "-q"});
    list({item});
    dashboard().setSelection(item);

    // The file open in the centre editor, and a shell in the utility pane.
    defaults().set("editorFilePath.centre." + path, std::string("src/main.c"));
    // Comes after the file path is stored, so the editor brought up for this worktree already has
    // src/main.c to open.
    view().setCentreEditorPaths({path});
    EditorPane* editor = nullptr;
    // Waits for the pane and for its file view, as the pane can exist before the file is loaded.
    // The assertion stops the test otherwise, because editor is dereferenced from here on.
    ASSERT_TRUE(processEventsUntil([&] {
        for (auto* pane : view().detailArea()->findChildren<EditorPane*>())
            if (pane->worktreePath() == path && pane->fileView())
                editor = pane;
        return editor != nullptr;
    }));
    QTest::mouseClick(utility()->tabStrip()->openShellButton(), Qt::LeftButton);
    ASSERT_EQ(view().shells.all().size(), 1u);
    // With exactly one shell, front() is the one just opened. A QPointer turns null if its widget
    // is destroyed, where a plain pointer would dangle.
    QPointer<TerminalPaneView> shell = utility()->shellLayers()->pane(view().shells.all().front().id);
    ASSERT_FALSE(shell.isNull());
    // The pane can be there before its terminal is, and the font checks below need the terminal.
    ASSERT_TRUE(processEventsUntil([&] { return shell->terminal() != nullptr; }));

    // A copy taken before any change, used to choose a different family and later to recognise the
    // reset.
    const QFont before = CodeStyle::nsFont(defaults());
    EXPECT_EQ(shell->terminal()->terminalFont().family(), before.family());
    EXPECT_EQ(editor->fileView()->editor().textView().font().family(), before.family());
    // Another fixed-pitch family than the one shown now.
    QString other;
    // Takes the first match: once other is filled, its isEmpty test keeps later families from
    // replacing it.
    for (const auto& family : FontFamilies::shared().monospace)
        if (family != before.family() && other.isEmpty())
            other = family;
    // With a single family the change could not be seen, so the test stops with this message.
    ASSERT_FALSE(other.isEmpty()) << "this machine has a single fixed-pitch family";

    // Chosen on the settings page, as the user does.
    FontsSettingsPane page(observable(), FontFamilies::shared());
    auto& code = section(page, AppSettings::codeFontNameKey);
    code.picker()->activated(code.picker()->findData(other));
    code.sizeStepper()->stepUp();
    code.sizeStepper()->stepUp();
    // Two steps up from the default of 13.
    ASSERT_EQ(defaults().number(AppSettings::codeFontSizeKey), 15);

    // Both must match, so a widget that took the family but not the size is still waited for.
    // Comparing the size exactly works because 15 has an exact floating-point value.
    auto shows = [&](const QFont& font) { return font.family() == other && font.pointSizeF() == 15; };
    // The terminal and the editor are waited for separately, so a failure tells which one lagged
    // and prints the font it had.
    EXPECT_TRUE(processEventsUntil([&] { return shows(shell->terminal()->terminalFont()); }))
        << shell->terminal()->terminalFont().toString().toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return shows(editor->fileView()->editor().textView().font()); }))
        << editor->fileView()->editor().textView().font().toString().toStdString();

    // Reset: both go back to the default face and size.
    code.resetButton()->click();
    EXPECT_TRUE(processEventsUntil([&] {
        return shell->terminal()->terminalFont().family() == before.family() &&
               editor->fileView()->editor().textView().font().pointSizeF() == before.pointSizeF();
    }));
}

TEST_F(LiveFonts, TheStackStripTakesANewInterfaceSize) {
    BranchStackStrip strip(BranchStack{"main", {"base", "topic"}, "topic", std::nullopt}, "topic", nullptr,
                           nullptr, defaults());
    // This strip stands alone, outside the app's window, so the test itself connects it to font
    // changes. That has to happen before the size is stepped below.
    strip.followFonts(observable());
    strip.show();
    const double size = strip.buttonFor("topic")->font().pointSizeF();
    const int height = strip.height();

    FontsSettingsPane page(observable(), FontFamilies::shared());
    auto& interface = section(page, AppSettings::interfaceFontNameKey);
    for (int step = 0; step < 6; ++step)
        interface.sizeStepper()->stepUp();

    // Worked out from the same defaults instead of written as a number, so the test holds whatever
    // the relation between the interface size and the caption size.
    const double wanted = InterfaceStyle(defaults()).font(TextStyle::caption).pointSizeF();
    // Without this the wait below could succeed at once with nothing changed, if the steps had
    // left the caption size as it was.
    ASSERT_GT(wanted, size);
    // Only this button is waited for. The other button and the base label are checked straight
    // afterwards, so they must have changed by the time it has.
    ASSERT_TRUE(processEventsUntil([&] { return strip.buttonFor("topic")->font().pointSizeF() == wanted; }));
    EXPECT_EQ(strip.buttonFor("base")->font().pointSizeF(), wanted);
    EXPECT_EQ(strip.baseLabel()->font().pointSizeF(), wanted);
    // "topic" is the strip's current branch, and its heavier weight must survive the new font.
    EXPECT_EQ(strip.buttonFor("topic")->font().weight(), QFont::DemiBold);
    EXPECT_GT(strip.height(), height) << "the strip is one line high in the larger font";
}

TEST_F(LiveFonts, TheSessionStripOfAColumnTakesANewInterfaceSize) {
    open();
    auto host = row("notes");
    // Marks the row as a host directory, the kind for which the strip is expected to hold the
    // hostPath label.
    host.worktree.isHostDirectory = true;
    list({host});
    dashboard().setSelection(host);
    // Looks the strip up again on each call, so no pointer is kept across event processing. The
    // casts give null while the column is missing or of another type.
    auto strip = [&]() -> SessionStrip* {
        auto* column = qobject_cast<PrimaryColumn*>(view().columns()->pane(host.worktree.path));
        return column ? qobject_cast<SessionStrip*>(column->strip()) : nullptr;
    };
    // Gives 0 as long as the strip or its label is missing, so waiting for a size above 0 also
    // waits for the label to appear.
    auto pathSize = [&] {
        auto* shown = strip();
        auto* label = shown ? shown->findChild<QLabel*>(QStringLiteral("hostPath")) : nullptr;
        return label ? label->font().pointSizeF() : 0.0;
    };
    ASSERT_TRUE(processEventsUntil([&] { return pathSize() > 0; }));
    const double before = pathSize();

    FontsSettingsPane page(observable(), FontFamilies::shared());
    auto& interface = section(page, AppSettings::interfaceFontNameKey);
    for (int step = 0; step < 4; ++step)
        interface.sizeStepper()->stepUp();
    const double wanted = InterfaceStyle(defaults()).font(TextStyle::callout).pointSizeF();
    // As in the strip test, proves that the steps really move this text style, so the wait below
    // can't pass on the old size.
    ASSERT_GT(wanted, before);
    EXPECT_TRUE(processEventsUntil([&] { return pathSize() == wanted; })) << pathSize();
}

} // namespace
} // namespace corvanta::testing
