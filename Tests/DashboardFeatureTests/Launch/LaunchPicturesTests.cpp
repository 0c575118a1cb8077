// Renders the session form, its pickers and the two session panes into the build folder, in light and
// dark, for looking at: "form-<source>-<theme>.png", "form-picker-open-<theme>.png",
// "form-agent-pickers-<theme>.png", "form-agent-menu-<theme>.png", "new-session-empty-<theme>.png",
// "new-session-branches-<theme>.png" and "create-session-<theme>.png".

#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Controls/PopoverContent.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeature/Launch/AgentOptionPickers.h"
#include "DashboardFeature/Launch/BaseBranchPicker.h"
#include "DashboardFeature/Launch/CreateSessionPane.h"
#include "DashboardFeature/Launch/LaunchFailureView.h"
#include "DashboardFeature/Launch/NewSessionPane.h"
#include "DashboardFeature/Launch/PromptEditor.h"
#include "DashboardFeature/Launch/ReferencedItemPicker.h"
#include "DashboardFeatureTests/Launch/FormRig.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Sets the colours explicitly instead of relying on the platform's theme, so the pictures and the
// pixel checks below do not depend on the desktop the tests run on.
QPalette themed(bool dark) {
    QPalette palette;
    QColor window = dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf2, 0xf2, 0xf2);
    QColor text = dark ? QColor(0xe8, 0xe8, 0xe8) : QColor(0x1d, 0x1d, 0x1f);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, dark ? QColor(0x26, 0x26, 0x26) : Qt::white);
    palette.setColor(QPalette::AlternateBase, dark ? QColor(0x2d, 0x2d, 0x2d) : QColor(0xe9, 0xe9, 0xe9));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, dark ? QColor(0x33, 0x33, 0x33) : QColor(0xfa, 0xfa, 0xfa));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Mid, dark ? QColor(0x55, 0x55, 0x55) : QColor(0xc8, 0xc8, 0xc8));
    palette.setColor(QPalette::Highlight, dark ? QColor(0x0a, 0x5f, 0xd0) : QColor(0x00, 0x64, 0xe1));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dark ? QColor(0x8a, 0x8a, 0x8a) : QColor(0x8a, 0x8a, 0x8a));
    // The setColor calls above name no colour group and so write every group, the disabled one
    // included. These three must therefore come after them, or the normal text colour would
    // overwrite the grey.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText,
                     dark ? QColor(0x70, 0x70, 0x70) : QColor(0xa0, 0xa0, 0xa0));
    palette.setColor(QPalette::Disabled, QPalette::WindowText,
                     dark ? QColor(0x70, 0x70, 0x70) : QColor(0xa0, 0xa0, 0xa0));
    palette.setColor(QPalette::Disabled, QPalette::Text,
                     dark ? QColor(0x70, 0x70, 0x70) : QColor(0xa0, 0xa0, 0xa0));
    return palette;
}

// Saves the widget's picture as "png/<name>.png" and checks that the widget and each of `parts`, the
// views in it the picture is about, drew themselves.
void save(QWidget* widget, const std::string& name, std::vector<const QWidget*> parts = {}) {
    // A failed ASSERT leaves only this function: the picture is skipped, the null widget is never
    // dereferenced, and the calling test goes on to its next step.
    ASSERT_NE(widget, nullptr) << name;
    auto picture = snapshot(*widget, QString::fromStdString(name));
    // Putting the widget itself first means that it is checked even when the caller names no
    // parts.
    parts.insert(parts.begin(), widget);
    expectDrawn(picture, *widget, parts, name);
}

// Runs each test once per theme; the parameter is true for dark. The rig is built anew for each
// run, so the stored prompt and the prepared answers do not carry over.
struct LaunchPictures : ::testing::TestWithParam<bool> {
    FormRig f;
    // The palette belongs to the whole application, so a test that left its own behind would
    // change the pictures of whatever runs after it in the same process.
    QPalette before;

    void SetUp() override {
        before = QApplication::palette();
        // Set before a test makes its first form or pane, so these widgets start out in the theme.
        // The old palette has to be read first, on the line above.
        QApplication::setPalette(themed(GetParam()));
        auto claude = f.offers(AgentKind::claudeCode);
        f.choose(claude.defaultModel, claude.defaultEffort);
        // Stored before a form exists, so that the form finds the text when it is made. It has two
        // lines, which shows the line break in the editor too.
        f.file.set(
            AgentSessionForm::promptKey,
            UserDefaults::Value("Add a dark mode toggle to the settings page.\nKeep the default light."));
        // The answers are prepared before a form can ask for them. The first title carries markup
        // so that the picture shows how the list draws it, and its number, 12, is the one the form
        // test chooses later.
        f.gh.answer(FormRig::issueListArguments(),
                    FormRig::issueList({{12, "Login fails with <b>two</b> factor codes"},
                                        {7, "Crash when the repository folder is renamed"},
                                        {107, "Sidebar loses its width after a restart"}}));
        // Advisories are asked for once per state, triage and draft, so each request needs an
        // answer of its own.
        f.gh.answer({"api", "repos/{owner}/{repo}/security-advisories?state=triage&per_page=50"},
                    ghFixture("advisories-triage.json"));
        f.gh.answer({"api", "repos/{owner}/{repo}/security-advisories?state=draft&per_page=50"},
                    ghFixture("advisories-draft.json"));
    }
    void TearDown() override { QApplication::setPalette(before); }
    std::string theme() const { return GetParam() ? "dark" : "light"; }
};

TEST_P(LaunchPictures, FormPerSourceOpenPickerAndAgentPickers) {
    auto form = f.form(f.app, std::nullopt);
    form->resize(600, 330);
    form->show();
    // The form reads its sources while the event loop runs; a picture taken before that ends would
    // show the loading state.
    ASSERT_TRUE(processEventsUntil([&] { return !form->isLoadingSources(); }));
    // These views belong to the form whatever source is chosen, so they are checked in each of its
    // pictures. The pointers stay valid because the form lives to the end of the test.
    const std::vector<const QWidget*> always{form->sourceButton(PromptSource::prompt), form->editor(),
                                             form->optionPickers(), form->submitButton()};
    // No source has been set yet: this picture relies on the form starting with the prompt.
    save(form.get(), "form-prompt-" + theme(), always);
    const std::pair<PromptSource, const char*> sources[] = {{PromptSource::issue, "issue"},
                                                            {PromptSource::pullRequest, "pr"},
                                                            {PromptSource::advisory, "advisory"}};
    for (const auto& [source, label] : sources) {
        form->setSource(source);
        if (source == PromptSource::issue)
            form->setNumber(12);
        // Advisories have a loading flag of their own, so the wait for the sources above is not
        // enough for this picture.
        if (source == PromptSource::advisory) {
            ASSERT_TRUE(processEventsUntil([&] { return !form->isLoadingAdvisories(); }));
        }
        // A fresh copy each round keeps the previous source's picker out of the list; after the
        // switch it need not be drawn any more.
        auto parts = always;
        parts.push_back(form->picker(source));
        save(form.get(), "form-" + std::string(label) + "-" + theme(), parts);
    }

    // The loop ended on the advisory source, so the issue source has to be chosen again before its
    // picker is opened.
    form->setSource(PromptSource::issue);
    auto* picker = form->picker(PromptSource::issue);
    picker->present();
    ASSERT_TRUE(picker->isPresented());
    save(picker->popover(), "form-picker-open-" + theme());
    picker->dismiss();

    auto* options = form->optionPickers();
    save(options, "form-agent-pickers-" + theme(),
         {options->agentPicker(), options->modelPicker(), options->effortPicker()});
    auto* agents = options->agentPicker();
    agents->showPopup();
    ASSERT_TRUE(processEventsUntil([&] { return agents->view()->isVisible(); }));
    // The open list of a combo box lives in a popup window of its own, so a picture of the picker
    // would not contain it. The rows are drawn on the view's viewport, hence that part.
    save(agents->view()->window(), "form-agent-menu-" + theme(), {agents->view()->viewport()});
    agents->hidePopup();
}

TEST_P(LaunchPictures, SessionPanes) {
    // Both branches are made before the refresh, so that the model and the branch menu have more
    // to show than the repository's first branch.
    f.rig.sandbox.git(f.app.path, {"branch", "release/2.0"});
    f.rig.addWorktree(f.app, "feature/dark-mode", "dark-mode");
    await(f.model->refresh(std::nullopt, false));

    // With neither repository nor branch given, this is the pane as it looks before anything is
    // chosen. The model is told first and the pane built from it afterwards, as with the second
    // pane below.
    f.model->openNewSession(std::nullopt, std::nullopt);
    NewSessionPane empty(*f.model, f.defaults);
    empty.resize(640, 420);
    empty.show();
    save(&empty, "new-session-empty-" + theme(), {empty.repositoryPicker(), empty.form()});

    f.model->openNewSession(f.app, "feature/dark-mode");
    NewSessionPane pane(*f.model, f.defaults);
    pane.resize(640, 420);
    pane.show();
    // The branches are read later than the pane is made. The optional tells "not read yet" from
    // "read, but none found", so the wait ends in either of the latter cases.
    ASSERT_TRUE(processEventsUntil([&] { return pane.baseBranchPicker()->branches().has_value(); }));
    save(&pane, "new-session-" + theme(),
         {pane.baseBranchPicker(), pane.form()->editor(), pane.form()->submitButton()});
    auto* menu = pane.baseBranchPicker()->branchMenu();
    // popup() returns at once, where exec() would hold the test in a nested event loop until the
    // menu closed. The point (0, height) in the picker's own coordinates places the menu at its
    // lower left corner.
    menu->popup(pane.baseBranchPicker()->mapToGlobal(QPoint(0, pane.baseBranchPicker()->height())));
    ASSERT_TRUE(processEventsUntil([&] { return menu->isVisible(); }));
    save(menu, "new-session-branches-" + theme());
    ASSERT_FALSE(menu->actions().isEmpty());
    // A QMenu paints its actions itself, without a child widget for each, so they cannot be passed
    // to save() as parts and are checked against a picture of their own. An empty menu would leave
    // nothing to check, hence the assertion above.
    expectActionsDrawn(menu->grab().toImage(), *menu, "new-session-branches-" + theme());
    menu->hide();

    Worktree topic{"app", f.app.path, "feature/dark-mode", f.rig.worktrees + "/app/dark-mode", false};
    // setLaunchFailures takes the whole map, so the new entry is added to a copy of the present
    // one. It stands under the path of the worktree given to the pane, whose failure view is among
    // the parts checked below.
    auto failures = f.model->launchFailures();
    failures[topic.path] = LaunchFailure{"quolt could not start the pane: the server is not running", {}};
    f.model->setLaunchFailures(failures);
    // The callbacks do nothing because the test presses no button. The co_return is needed all the
    // same: it makes the last lambda a coroutine, and without it the body would end without
    // returning a task.
    CreateSessionPane create(
        topic, *f.model, f.defaults, true, [] {}, [] {}, []() -> QCoro::Task<> { co_return; }, nullptr);
    create.resize(640, 460);
    create.show();
    save(&create, "create-session-" + theme(),
         {create.header(), create.editorButton(), create.conversationsButton(), create.resumeButton(),
          create.failureView(), create.form()->editor(), create.form()->submitButton()});
}

// The prompt field takes the palette of the window it is in, not only the application's: a window in the
// other theme than the application's, from the start and after a change. Its text area shows the
// palette's base colour and its border the mid colour.
TEST_P(LaunchPictures, ThePromptFieldTakesTheColoursOfItsWindow) {
    const bool dark = GetParam();
    // The application gets the opposite theme, so a field that followed the application instead of
    // its window would show the wrong colours and fail. TearDown puts the earlier palette back.
    QApplication::setPalette(themed(!dark));
    for (bool fromTheStart : {true, false}) {
        SCOPED_TRACE(fromTheStart ? "the window's palette from the start" : "the window's palette changes");
        QWidget window;
        window.setAutoFillBackground(true);
        if (fromTheStart)
            window.setPalette(themed(dark));
        auto form = f.form(f.app, std::nullopt);
        form->setParent(&window);
        form->setGeometry(0, 0, 600, 330);
        window.resize(600, 330);
        window.show();
        ASSERT_TRUE(processEventsUntil([&] { return !form->isLoadingSources(); }));
        // In the second round the window is shown in the application's theme first and changed
        // only now, so the field has to follow a change while it is visible.
        if (!fromTheStart)
            window.setPalette(themed(dark));
        // Lets the events that the palette change caused be handled before colours are read and
        // the window is grabbed.
        QCoreApplication::processEvents();
        const QPalette expected = themed(dark);
        auto* editor = form->findChild<PromptEditor*>(QStringLiteral("promptEditor"));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->viewport()->palette().color(QPalette::Base), expected.color(QPalette::Base));
        auto picture = window.grab().toImage();
        // Saved before the pixel checks, so the picture is there to look at when they fail. The
        // dark run writes "form-prompt-window-dark.png" in the first round and
        // "form-prompt-window-changed-dark.png" in the second.
        picture.save(QString::fromStdString(std::string(CORVANTA_TEST_BINARY_DIR) + "/form-prompt-window-" +
                                            (fromTheStart ? "" : "changed-") + theme() + ".png"));
        auto field = areaIn(*editor, window);
        // Two pixels are taken off each side so that the border does not count: a field of 400 by
        // 100 is judged on its inner 396 by 96.
        EXPECT_EQ(commonColour(picture, field.adjusted(2, 2, -2, -2)), expected.color(QPalette::Base));
        // The border is sampled at the middle of the left and bottom edges, away from the corners.
        // QRect's bottom() is the last row inside the rectangle, so the pixel still belongs to the
        // field.
        EXPECT_EQ(picture.pixelColor(field.left(), field.center().y()), expected.color(QPalette::Mid));
        EXPECT_EQ(picture.pixelColor(field.center().x(), field.bottom()), expected.color(QPalette::Mid));
        // Undoes setParent above, so the window is no longer a parent of the form when the two
        // locals are destroyed at the end of the round.
        form->setParent(nullptr);
    }
}

// The names replace the bare parameter in the test's name, as in
// "Themes/LaunchPictures.SessionPanes/light".
INSTANTIATE_TEST_SUITE_P(Themes, LaunchPictures, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

} // namespace
} // namespace corvanta::testing
