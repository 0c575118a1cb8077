/*
 * Takes pictures of the pull request composer in four situations: creating, editing, locked by a
 * running push, and waiting on the branch below. Each test sets up commits in a rig, has
 * preparedTab load the model's facts, puts a form into a Pane and shoots it. The checks on the
 * widgets come after the shot, because visibility and layout count only once the window has been
 * laid out. All but the waiting case run in both light and dark.
 */
#include "PRFeatureTests/Views/PullRequestCreateFormRig.h"
#include "PRFeatureTests/Views/PullRequestViewsRig.h"
#include "TestSupport/TemporaryDirectory.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta::testing {
namespace {

using Form = PullRequestCreateForm;

const std::string repositoryTemplate = "## Summary\n\n<!-- What changed and why -->\n\n## Checks\n\n"
                                       "- [ ] Tests pass locally\n- [ ] Documentation updated\n"
                                       "- [ ] AI/LLM assistance disclosed\n";

// The worktree's facts read as the tab reads them: its template, the repository's labels from gh,
// and the blank composer prefilled from its one commit.
std::shared_ptr<PullRequestsModel> preparedTab(ComposerRig& rig, std::optional<std::string> listed = {}) {
    // The labels and the template file must both be in place before the facts are refreshed below,
    // as that call is what reads them. "R&D" is among them to show a label with an ampersand.
    rig.gh.answer({"label", "list", "--json", "name", "--limit", "200", "--jq", ".[].name"},
                  "bug\nenhancement\ndocumentation\nR&D\n");
    writeFile(rig.worktree + "/PULL_REQUEST_TEMPLATE.md", repositoryTemplate);
    auto model = rig.actionTab(std::move(listed));
    await(model->refreshWorktreeFacts(rig.item().worktree));
    return model;
}

// A utility pane holding the form, in the light or the dark appearance.
struct Pane {
    QWidget window;
    explicit Pane(bool dark) {
        // Set before the form is added, so the form's widgets take the dark colours from their
        // window.
        if (dark)
            window.setPalette(darkPalette());
        window.setAutoFillBackground(true);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    QImage shoot(Form* form, const std::string& name, bool dark) {
        // Adding the form to the layout makes the window its parent, so the form made with new is
        // deleted along with the pane. Events are processed before the shot to let pending updates
        // reach the picture.
        window.layout()->addWidget(form);
        layOut(window, 420, 640);
        QCoreApplication::processEvents();
        return snapshot(window, QString::fromStdString(name) + (dark ? QStringLiteral("-dark") : QString()));
    }
};

TEST(PullRequestCreateFormPictures, CreatingWithATemplateAndLabels) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ComposerRig rig;
        rig.commitMessage("Teach the parser about tabs\n\nTabs in indentation were read as one column,\nso "
                          "nested lists lost their depth.");
        auto model = preparedTab(rig);
        ASSERT_EQ(model->prTitle(), "Teach the parser about tabs");
        model->setPrLabels({"enhancement", "R&D"});
        Pane pane(dark);
        auto* form = new Form(model, std::nullopt, rig.formEnvironment());

        pane.shoot(form, "pr-composer-create", dark);

        EXPECT_EQ(form->header()->text(), QStringLiteral("No open pull request for this branch"));
        EXPECT_TRUE(form->labelsRow()->isVisibleTo(&pane.window));
        EXPECT_TRUE(form->templateEditor()->isVisibleTo(&pane.window));
        EXPECT_TRUE(form->fillTemplateButton()->isEnabled());
        EXPECT_FALSE(form->waitingLine()->isVisibleTo(&pane.window));
    }
}

TEST(PullRequestCreateFormPictures, EditingAnOpenPullRequest) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ComposerRig rig;
        rig.commitMessage("Teach the parser about tabs");
        auto model = preparedTab(rig);
        auto ticked = repositoryTemplate;
        // Swaps the five characters "- [ ]" for "- [x]". The body thus differs from the template
        // by one tick and must still be split into description and template.
        ticked.replace(ticked.find("- [ ] Tests"), 5, "- [x]");
        auto editing =
            rig.beginEditing(*model, "Tabs in indentation now count to the next stop.\n\n" + ticked);
        ASSERT_TRUE(model->editingSplitsTemplate());
        Pane pane(dark);
        auto* form = new Form(model, editing, rig.formEnvironment());

        pane.shoot(form, "pr-composer-edit", dark);

        EXPECT_EQ(form->header()->text(), QStringLiteral("Editing #7"));
        // When editing there is no labels row at all, rather than a hidden one.
        EXPECT_FALSE(form->labelsRow());
        EXPECT_TRUE(form->templateEditor()->isVisibleTo(&pane.window));
    }
}

TEST(PullRequestCreateFormPictures, LockedWhileABranchActionRuns) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ComposerRig rig;
        rig.defaults->set(AppSettings::requireSignedCommitsKey, false);
        rig.commitMessage("Teach the parser about tabs\n\nTabs now count to the next stop.");
        auto model = preparedTab(rig);
        Pane pane(dark);
        auto* form = new Form(model, std::nullopt, rig.formEnvironment());
        PromiseGate held;
        // The push starts after the form was made, so the lock has to reach a form that already
        // exists. The gate keeps the push running through the shot and the checks.
        auto pushing = rig.holdPush(*model, held);
        ASSERT_TRUE(model->isBranchActionRunning());

        pane.shoot(form, "pr-composer-locked", dark);

        EXPECT_TRUE(form->isLocked());
        EXPECT_FALSE(form->generateButton()->isEnabled());
        // Must come before the await below, which would otherwise wait for a push that is still
        // held. Once it has ended, the remote branch matches the worktree and the form unlocks by
        // itself.
        held.open();
        EXPECT_TRUE(await(std::move(pushing)));
        EXPECT_EQ(rig.remoteTip("feature"), rig.sandbox.head(rig.worktree));
        EXPECT_FALSE(form->isLocked());
    }
}

TEST(PullRequestCreateFormPictures, WaitingOnTheBranchBelow) {
    ComposerRig rig;
    // The lower branch gets its commit before the second is stacked on it. The stack is then
    // loaded before "feature-2" is shown, so the form can know what lies below.
    rig.commit(rig.worktree, "feature");
    rig.stackBranch("feature-2");
    auto model = preparedTab(rig, "feature-2");
    await(model->loadStack());
    model->show("feature-2");
    Pane pane(false);
    auto* form = new Form(model, std::nullopt, rig.formEnvironment());

    pane.shoot(form, "pr-composer-waiting", false);

    EXPECT_TRUE(form->waitingLine()->isVisibleTo(&pane.window));
    EXPECT_TRUE(form->isLocked());
}

} // namespace
} // namespace corvanta::testing
