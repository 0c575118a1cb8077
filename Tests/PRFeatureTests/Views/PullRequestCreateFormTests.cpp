/*
 * Drives the composer form over a real model from the rig and checks that the model's fields, the
 * form's widgets and the questions, messages or drafts the rig records agree. The usual order is
 * rig, commits, model, model state, form, then the action, because the form is built on a model
 * that already exists. Generation and reset read the commits asynchronously, so their tests pump
 * the event loop until the result shows. Table-driven tests build a fresh rig for each case, so no
 * draft, question or setting carries over from the case before.
 */
#include "PRFeatureTests/Views/PullRequestCreateFormRig.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace corvanta::testing {
namespace {

using Form = PullRequestCreateForm;

// With a single commit the draft comes from its own message: the subject becomes the title and the
// rest the body. Whether the user is asked first depends on the typed text, and white space alone
// counts as nothing typed.
TEST(PullRequestCreateForm, GeneratingFillsUntouchedFieldsAtOnceAndAsksOnceTextWasTyped) {
    // The agent wrote the commit: markup and a very long line stay text.
    const std::string subject = "Add <img src=x> & \"quotes\" " + std::string(40000, 'w');
    struct Case {
        const char* name;
        std::string typedTitle, typedBody;
        // What the rig answers if a question comes, while the next field says whether one is
        // expected. The two differ in the cancelled case, which is asked and answered no.
        bool confirms;
        bool asked;
        std::string title, body;
    };
    const std::vector<Case> cases{
        {"nothing typed", "", "", false, false, subject, "Why it matters."},
        {"only white space typed", "  ", "\n\t\n", false, false, subject, "Why it matters."},
        {"typed title, confirmed", "Mine", "", true, true, subject, "Why it matters."},
        {"typed body, cancelled", "", "My words", false, true, "", "My words"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ComposerRig rig;
        // The second paragraph is wrapped in the commit but expected on one line: "Why
        // it\nmatters." must arrive in the body as "Why it matters."
        rig.commitMessage(subject + "\n\nWhy it\nmatters.");
        auto model = rig.actionTab();
        model->setPrTitle(test.typedTitle);
        model->setPrBody(test.typedBody);
        // The rig's confirm callback reads this flag when it is called, so it only has to be set
        // before the click.
        rig.answer = test.confirms;
        Form form(model, std::nullopt, rig.formEnvironment());

        form.generateButton()->click();
        // The commit is read in a coroutine, so the fields are compared only after the busy state
        // has ended. A cancelled question also has to leave the form not generating.
        ASSERT_TRUE(processEventsUntil([&] { return !form.isGenerating(); }));

        if (test.asked)
            EXPECT_EQ(rig.questions, (Questions{{Form::generateQuestion, "Generate"}}));
        else
            EXPECT_TRUE(rig.questions.empty());
        EXPECT_EQ(model->prTitle(), test.title);
        EXPECT_EQ(model->prBody(), test.body);
        EXPECT_EQ(form.titleField()->text().toStdString(), test.title);
        EXPECT_EQ(form.bodyEditor()->toPlainText().toStdString(), test.body);
        // An unset key shows that neither a finished nor a cancelled generation switched the
        // utility tab, in contrast to the failures in the next test.
        EXPECT_FALSE(rig.defaults->string(UtilityTabTarget::key));
    }
}

// A failure has to leave three traces: one message naming the repository and branch, the value
// "errors" under the utility tab key, and a form that can be used again. The drafted fields and
// the template must stay as they were.
TEST(PullRequestCreateForm, AFailedGenerationReportsBringsTheErrorsForwardAndChangesNothing) {
    struct Case {
        const char* name;
        // Commit messages to make on the branch, oldest first. An empty list leaves the branch
        // with nothing beyond origin, and two of them need the language model, so the cases fail
        // for different reasons.
        std::vector<std::string> messages;
        std::string report;
    };
    const std::vector<Case> cases{
        {"no commits beyond origin",
         {},
         "error: widgets: `feature`: No commits beyond origin/HEAD to describe."},
        {"several commits, no model here",
         {"Add one", "Add two"},
         "error: widgets: `feature`: The on-device model is unavailable on this computer."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ComposerRig rig;
        for (const auto& message : test.messages)
            rig.commitMessage(message);
        auto model = rig.actionTab();
        model->setHasTemplate(true);
        // Gives the template some text, so that the later comparison would notice a failed
        // generation clearing or completing it.
        model->setPrTemplate("## Checks\n- [ ] tests");
        Form form(model, std::nullopt, rig.formEnvironment());

        form.generate();
        // No events have run since the call, so generate() must raise the busy state before it
        // returns. Without this check the wait below could end at once, before anything had
        // started.
        EXPECT_TRUE(form.isGenerating());
        ASSERT_TRUE(processEventsUntil([&] { return !form.isGenerating(); }));

        // Comparing the whole list also proves that the failure is reported once and not twice.
        EXPECT_EQ(rig.messages(), (std::vector<std::string>{test.report}));
        EXPECT_EQ(rig.defaults->string(UtilityTabTarget::key), std::optional<std::string>("errors"));
        EXPECT_EQ(model->prTitle(), "");
        EXPECT_EQ(model->prBody(), "");
        EXPECT_EQ(model->prTemplate(), "## Checks\n- [ ] tests");
        EXPECT_TRUE(form.generateButton()->isEnabled());
    }
}

// Several commits need the on-device model, which this computer lacks: the button is off and says
// why. One commit's own message needs none.
TEST(PullRequestCreateForm, WithoutALanguageModelGenerateIsOffForSeveralCommitsAndSaysWhy) {
    // The tool tip expected whenever the button is on. When it is off, the client's message about
    // the missing model takes its place.
    const QString generateHelp =
        "Draft the title and body from the branch name and its commits: one commit's own "
        "message directly, several summarised by the on-device model, and the template "
        "completed from the commits when the repository has one; typed text is replaced "
        "only after asking";
    struct Case {
        const char* name;
        // Set straight on the model, without making commits, since the button goes by this count.
        // Zero means it is not known yet and must not turn the button off, even without a language
        // model.
        std::int64_t commits;
        bool model;
        bool enabled;
        QString help;
    };
    const std::vector<Case> cases{
        {"one commit, no model", 1, false, true, generateHelp},
        {"several commits, no model", 3, false, false, FoundationModelClient::unavailableMessage},
        {"several commits and a model", 3, true, true, generateHelp},
        {"no commit counted yet", 0, false, true, generateHelp},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ComposerRig rig;
        auto model = rig.actionTab();
        // The tab's own binding asks the service's model client, which has no model here.
        EXPECT_FALSE(model->operations().hasLanguageModel());
        if (test.model)
            model->modifyOperations([](PullRequestsOperations& operations) {
                // Replaces only this one operation, so a count of 3 that turned the button off in
                // the case before now leaves it on.
                operations.hasLanguageModel = [] { return true; };
            });
        // The count is in place before the form is built, which tests the button's first state.
        // The block after the loop covers a count that changes later.
        model->setCommitsAboveBase(test.commits);
        Form form(model, std::nullopt, rig.formEnvironment());
        EXPECT_EQ(form.generateButton()->isEnabled(), test.enabled);
        EXPECT_EQ(form.generateButton()->toolTip(), test.help);
    }

    // A count that comes in after the form is shown turns it off as well.
    ComposerRig rig;
    auto model = rig.actionTab();
    Form form(model, std::nullopt, rig.formEnvironment());
    ASSERT_TRUE(form.generateButton()->isEnabled());
    // Two is the smallest count that needs the model. The form may follow the change through the
    // event loop, so the button is polled and not read at once.
    model->setCommitsAboveBase(2);
    EXPECT_TRUE(processEventsUntil([&] { return !form.generateButton()->isEnabled(); }));
    EXPECT_EQ(form.generateButton()->toolTip(), FoundationModelClient::unavailableMessage);
}

// Reset needs no language model: the oldest commit's subject becomes the title and the later
// subjects become a list. "Add one" and "Add two" give the title "Add one" and the body "- Add
// two", while the first commit's own body, "Why one.", is left out.
TEST(PullRequestCreateForm, ResetRewritesTheFieldsFromTheCommitsAfterAskingAboutTypedText) {
    struct Case {
        const char* name;
        std::string typedTitle;
        bool confirms;
        bool asked;
        std::string title, body;
    };
    const std::vector<Case> cases{
        {"nothing typed", "", false, false, "Add one", "- Add two"},
        {"typed, confirmed", "Mine", true, true, "Add one", "- Add two"},
        {"typed, cancelled", "Mine", false, true, "Mine", "Typed body"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ComposerRig rig;
        rig.commitMessage("Add one\n\nWhy one.");
        rig.commitMessage("Add two");
        auto model = rig.actionTab();
        model->setPrTitle(test.typedTitle);
        // The body is filled only together with a title, so the first case really has no typed
        // text and must not lead to a question.
        if (!test.typedTitle.empty())
            model->setPrBody("Typed body");
        // Reset covers the title and body only, so this text has to survive in all three cases,
        // the confirmed one included.
        model->setPrTemplate("## Mine");
        rig.answer = test.confirms;
        Form form(model, std::nullopt, rig.formEnvironment());

        form.resetButton()->click();
        // Checked before any event is processed: the question has to be asked within the click,
        // ahead of the asynchronous commit read.
        if (test.asked)
            EXPECT_EQ(rig.questions, (Questions{{Form::resetQuestion, "Reset"}}));
        else
            EXPECT_TRUE(rig.questions.empty());
        // In the cancelled case the title matches already and the wait ends at once. In the other
        // two it ends when the commits have been read and the title rewritten.
        ASSERT_TRUE(processEventsUntil([&] { return model->prTitle() == test.title; }));
        // The result is not asserted because the comparison below fails with both texts shown,
        // which says more than a timeout.
        processEventsUntil([&] { return model->prBody() == test.body; });

        EXPECT_EQ(model->prBody(), test.body);
        EXPECT_EQ(form.bodyEditor()->toPlainText().toStdString(), test.body);
        EXPECT_EQ(model->prTemplate(), "## Mine");
        // No busy state: the fields stay editable throughout.
        EXPECT_FALSE(form.titleField()->isReadOnly());
    }
}

// Runs creating and editing through the same five situations. Four of them lock a new pull
// request, but an unpushed branch below does not lock one being edited, because that one is
// already open. Title, body, template, labels, Generate and Reset follow the lock together, while
// the Fill template button stops only for generation.
TEST(PullRequestCreateForm, TheFormIsLockedWhileGeneratingBlockedOpeningOrABranchActionRuns) {
    enum class Situation { idle, generating, stackedOnUnpushed, opening, branchAction };
    struct Case {
        const char* name;
        bool editing;
        Situation situation;
        bool locked;
        // Whether the line naming the unpushed branch shows. It is narrower than the lock: of the
        // eight locked or blocked situations only creating on an unpushed branch shows it.
        bool waiting;
    };
    const std::vector<Case> cases{
        {"creating, idle", false, Situation::idle, false, false},
        {"editing, idle", true, Situation::idle, false, false},
        {"creating, generating", false, Situation::generating, true, false},
        {"editing, generating", true, Situation::generating, true, false},
        {"creating on an unpushed branch", false, Situation::stackedOnUnpushed, true, true},
        {"editing on an unpushed branch", true, Situation::stackedOnUnpushed, false, false},
        {"creating, opening", false, Situation::opening, true, false},
        {"editing, saving", true, Situation::opening, true, false},
        {"creating, branch action", false, Situation::branchAction, true, false},
        {"editing, branch action", true, Situation::branchAction, true, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ComposerRig rig;
        rig.defaults->set(AppSettings::requireSignedCommitsKey, false);
        std::shared_ptr<PullRequestsModel> model;
        if (test.situation == Situation::stackedOnUnpushed) {
            // Gives "feature" a commit that never reaches origin and stacks "feature-2" on it, so
            // the branch shown has an unpushed one below.
            rig.commit(rig.worktree, "feature");
            rig.stackBranch("feature-2");
            model = rig.actionTab("feature-2");
            await(model->loadStack());
            model->show("feature-2");
            // Makes sure the blocking state exists before the form is built; otherwise the case
            // would test an idle form.
            ASSERT_EQ(model->unpushedBelow(), std::optional<std::string>("feature"));
        } else {
            rig.commitMessage("Add one");
            model = rig.actionTab();
        }
        model->setHasTemplate(true);
        // Set before editing begins, so that the edited body, which ends in this same text, is
        // recognised as holding the template and the form has a template editor to check.
        model->setOriginalTemplate("## Checks\n- [ ] tests");
        model->setAvailableLabels({"bug", "docs"});
        std::optional<PullRequestSummary> editing;
        if (test.editing)
            editing = rig.beginEditing(*model, "Title\n\n## Checks\n- [ ] tests");
        else
            model->setPrTemplate("## Checks\n- [ ] tests");
        // Comes after beginEditing, so that both modes enter the checks with the same title and
        // the typing test below can compare with "Typed" or "Typed!".
        model->setPrTitle("Typed");
        Form form(model, editing, rig.formEnvironment());
        // The title counts as typed text, so generate() asks before it starts. A no here would
        // leave the two generating cases idle.
        rig.answer = true;

        // Holds the commit read or the push half-way, so that the checks see a state which would
        // otherwise pass too quickly.
        PromiseGate held;
        // Filled only by the branch action case. The task is kept so that the push can be awaited
        // once the gate is open.
        std::optional<QCoro::Task<bool>> running;
        switch (test.situation) {
        case Situation::generating:
            // The operation has to be replaced before generate() starts, or the read would go
            // ahead without waiting for the gate.
            rig.holdCommitMessages(*model, held);
            form.generate();
            break;
        case Situation::opening:
            // Opening is represented by its flag alone, so no pull request is created or saved
            // here.
            model->setIsOpening(true);
            break;
        case Situation::branchAction:
            running.emplace(rig.holdPush(*model, held));
            ASSERT_TRUE(model->isBranchActionRunning());
            break;
        default:
            break;
        }

        EXPECT_EQ(form.isLocked(), test.locked);
        EXPECT_EQ(form.titleField()->isReadOnly(), test.locked);
        EXPECT_EQ(form.bodyEditor()->isReadOnly(), test.locked);
        EXPECT_EQ(form.templateEditor()->isReadOnly(), test.locked);
        EXPECT_EQ(form.generateButton()->isEnabled(), !test.locked);
        EXPECT_EQ(form.resetButton()->isEnabled(), !test.locked);
        EXPECT_EQ(form.spinner() != nullptr, test.situation == Situation::generating);
        // Only generation stops the template being filled.
        EXPECT_EQ(form.fillTemplateButton()->isEnabled(), test.situation != Situation::generating);
        // The form is never shown, so isVisible() would be false for its children whatever their
        // state. isHidden() tells whether the line itself was hidden.
        EXPECT_EQ(!form.waitingLine()->isHidden(), test.waiting);
        if (test.waiting) {
            EXPECT_TRUE(form.waitingLine()->text().contains(QStringLiteral(">feature</span> below it to be "
                                                                           "pushed and opened first")));
        }
        if (!test.editing) {
            // Only creating has a labels row, so the editing cases must not reach for its button.
            ASSERT_TRUE(form.labelsRow());
            EXPECT_EQ(form.labelsRow()->menuButton()->isEnabled(), !test.locked);
        }
        // A locked field takes no typing.
        form.titleField()->setFocus();
        // Moves the cursor behind the last letter, so the typed character is appended: an unlocked
        // field gives "Typed!" and a locked one keeps "Typed".
        QTest::keyClick(form.titleField(), Qt::Key_End);
        QTest::keyClicks(form.titleField(), QStringLiteral("!"));
        EXPECT_EQ(model->prTitle(), test.locked ? "Typed" : "Typed!");

        // Opened in all cases, held or not, so that work in progress can finish before the form,
        // the model and the rig are destroyed.
        held.open();
        if (running)
            await(std::move(*running));
        processEventsUntil([&] { return !form.isGenerating(); });
        model->setIsOpening(false);
    }
}

TEST(PullRequestCreateForm, FieldsAndLabelsAreBoundToTheModelBothWays) {
    ComposerRig rig;
    auto model = rig.actionTab();
    model->setHasTemplate(true);
    // The third label holds an ampersand, which Qt menus read as a mnemonic marker. Picking it
    // must still give the model "R&D" unchanged.
    model->setAvailableLabels({"bug", "docs", "R&D"});
    Form form(model, std::nullopt, rig.formEnvironment());

    form.titleField()->setFocus();
    QTest::keyClicks(form.titleField(), QStringLiteral("Fix tabs"));
    QTest::keyClicks(form.bodyEditor(), QStringLiteral("Line one"));
    QTest::keyClicks(form.templateEditor(), QStringLiteral("- [ ] done"));
    EXPECT_EQ(model->prTitle(), "Fix tabs");
    EXPECT_EQ(model->prBody(), "Line one");
    EXPECT_EQ(model->prTemplate(), "- [ ] done");

    // The other direction: the widgets must follow a model change at once, since no events are
    // processed before they are read.
    model->setPrBody("From the model\nsecond line");
    EXPECT_EQ(form.bodyEditor()->toPlainText(), QStringLiteral("From the model\nsecond line"));
    model->setPrTitle("Retitled");
    EXPECT_EQ(form.titleField()->text(), QStringLiteral("Retitled"));

    // Picking a label appends it; picking a chosen one removes every copy of it.
    auto pick = [&](int index) {
        ASSERT_TRUE(form.labelsRow());
        form.labelsRow()->menuButton()->menu()->actions().at(index)->trigger();
        QCoreApplication::processEvents();
    };
    // The indexes follow the order of the available labels, but the chosen ones are kept in the
    // order picked: 2 and then 0 gives "R&D", "bug".
    pick(2);
    pick(0);
    EXPECT_EQ(model->prLabels(), (std::vector<std::string>{"R&D", "bug"}));
    // A list with a label twice is possible when it is set from outside. Unpicking "bug" must take
    // both copies and leave "docs".
    model->setPrLabels({"bug", "docs", "bug"});
    pick(0);
    EXPECT_EQ(model->prLabels(), (std::vector<std::string>{"docs"}));

    // The model stores the draft; the form writes nothing of its own.
    rig.drafts->finish();
    // A new pull request's draft is stored under the repository path, a "#" and the branch name.
    // at() throws if nothing was saved, which fails the test.
    auto draft = rig.store.load().pullRequestDrafts.at(rig.repository.path + "#feature");
    EXPECT_EQ(draft.title, "Retitled");
    EXPECT_EQ(draft.body, "From the model\nsecond line");
    EXPECT_EQ(draft.template_, "- [ ] done");
    EXPECT_EQ(draft.labels, (std::vector<std::string>{"docs"}));
}

// The first form and model are destroyed at the end of the inner block, so the text can reach the
// second pair only through the store that the rig keeps.
TEST(PullRequestCreateForm, TypedTextComesBackInTheFormOfANewModelForTheSameBranch) {
    ComposerRig rig;
    {
        auto model = rig.actionTab();
        Form form(model, std::nullopt, rig.formEnvironment());
        form.titleField()->setFocus();
        QTest::keyClicks(form.titleField(), QStringLiteral("Half-written title"));
        QTest::keyClicks(form.bodyEditor(), QStringLiteral("Half a thought"));
    }
    // Pending draft writes have to be finished before the second model reads the store.
    rig.drafts->finish();

    auto model = rig.actionTab();
    // The stored draft is fetched by this call, made here before the form is built.
    model->loadDraft();
    Form form(model, std::nullopt, rig.formEnvironment());

    EXPECT_EQ(form.titleField()->text(), QStringLiteral("Half-written title"));
    EXPECT_EQ(form.bodyEditor()->toPlainText(), QStringLiteral("Half a thought"));
}

TEST(PullRequestCreateForm, CtrlReturnInTheTextEditorsIsLeftToTheWindow) {
    ComposerRig rig;
    auto model = rig.actionTab();
    model->setHasTemplate(true);
    model->setPrBody("Body");
    model->setPrTemplate("Template");
    Form form(model, std::nullopt, rig.formEnvironment());

    for (QPlainTextEdit* editor : {form.bodyEditor(), form.templateEditor()}) {
        SCOPED_TRACE(editor == form.bodyEditor() ? "body" : "template");
        auto before = editor->toPlainText();
        // event() is public in QObject but protected in the editor class, so the events are sent
        // through the base type. The call is virtual and still reaches the editor's own handling.
        QObject* field = editor;
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Return, Qt::ControlModifier,
                           QStringLiteral("\r"));
        // Qt sends this event before the key press to ask whether the focused widget claims the
        // key, and an accepted one keeps the window's shortcut from firing. Events start out
        // accepted, so the flag is cleared first.
        override.setAccepted(false);
        field->event(&override);
        EXPECT_FALSE(override.isAccepted());
        for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            // Return and the keypad's Enter are separate key codes, and both must be ignored
            // without adding a line to the text.
            QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, QStringLiteral("\r"));
            field->event(&press);
            EXPECT_FALSE(press.isAccepted());
            EXPECT_EQ(editor->toPlainText(), before);
        }
        // A plain Return is still typed.
        QKeyEvent plain(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        field->event(&plain);
        EXPECT_TRUE(plain.isAccepted());
        EXPECT_NE(editor->toPlainText(), before);
    }
}

// A box counts as unticked behind either list mark, "-" or "*", and filling leaves ticked ones
// alone. With no box left to tick, or none at all, the button is off.
TEST(PullRequestCreateForm, TheFillTemplateButtonWorksOnlyOnUntickedBoxesAndTicksThemAll) {
    struct Case {
        const char* name;
        std::string template_;
        bool enabled;
        std::string afterClick;
    };
    const std::vector<Case> cases{
        {"unticked boxes", "## Checks\n- [ ] tests\n* [ ] docs\n- [x] lint", true,
         "## Checks\n- [x] tests\n* [x] docs\n- [x] lint"},
        {"every box ticked", "## Checks\n- [x] tests", false, "## Checks\n- [x] tests"},
        {"no boxes", "## Why", false, "## Why"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ComposerRig rig;
        auto model = rig.actionTab();
        model->setHasTemplate(true);
        model->setPrTemplate(test.template_);
        Form form(model, std::nullopt, rig.formEnvironment());

        EXPECT_EQ(form.fillTemplateButton()->isEnabled(), test.enabled);
        // click() does nothing on a disabled button, so the same line also shows that the last two
        // cases leave the text as it was.
        form.fillTemplateButton()->click();

        EXPECT_EQ(model->prTemplate(), test.afterClick);
        EXPECT_EQ(form.templateEditor()->toPlainText().toStdString(), test.afterClick);
        EXPECT_FALSE(form.fillTemplateButton()->isEnabled());
    }
}

// The template section shows when creating in a repository that has a template, or when editing a
// body that contains it. Otherwise an edited body is shown whole, and its tool tip changes to
// match.
TEST(PullRequestCreateForm, HeaderTemplateLabelsAndBodyHelpFollowTheMode) {
    const std::string template_ = "## Checks\n- [ ] tests";
    struct Case {
        const char* name;
        std::optional<std::string> editedBody; // none: creating
        bool hasTemplate;
        QString header;
        bool showsTemplate;
        bool showsLabels;
        const char* help;
    };
    const std::vector<Case> cases{
        {"creating", std::nullopt, true, "No open pull request for this branch", true, true,
         Form::ownWordsHelp},
        {"creating without a template", std::nullopt, false, "No open pull request for this branch", false,
         true, Form::ownWordsHelp},
        {"editing a body holding the template", "Mine\n\n" + template_, true, "Editing #7", true, false,
         Form::ownWordsHelp},
        {"editing a body without it", "Rewritten on GitHub", true, "Editing #7", false, false,
         Form::asOnGitHubHelp},
        {"editing where there is no template", "Mine\n\n" + template_, false, "Editing #7", false, false,
         Form::asOnGitHubHelp},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ComposerRig rig;
        auto model = rig.actionTab();
        model->setHasTemplate(test.hasTemplate);
        // Must be known before beginEditing, as the edited body is compared with it to decide
        // whether the template gets a section of its own.
        model->setOriginalTemplate(test.hasTemplate ? template_ : "");
        model->setAvailableLabels({"bug"});
        std::optional<PullRequestSummary> editing;
        if (test.editedBody)
            editing = rig.beginEditing(*model, *test.editedBody);
        Form form(model, editing, rig.formEnvironment());

        EXPECT_EQ(form.header()->text(), test.header);
        EXPECT_EQ(form.showsTemplate(), test.showsTemplate);
        // The editor's parent is what gets hidden, so the check goes one level up.
        EXPECT_EQ(!form.templateEditor()->parentWidget()->isHidden(), test.showsTemplate);
        EXPECT_EQ(!form.templateHeader()->isHidden(), test.showsTemplate);
        EXPECT_EQ(form.labelsRow() != nullptr, test.showsLabels);
        EXPECT_EQ(form.bodyEditor()->toolTip(), QString::fromLatin1(test.help));
    }

    // A repository without labels shows no labels row.
    ComposerRig rig;
    auto model = rig.actionTab();
    Form form(model, std::nullopt, rig.formEnvironment());
    EXPECT_FALSE(form.labelsRow());
    // The row is made as soon as labels arrive, even though the form was built without any.
    model->setAvailableLabels({"bug"});
    EXPECT_TRUE(form.labelsRow());
}

} // namespace
} // namespace corvanta::testing
