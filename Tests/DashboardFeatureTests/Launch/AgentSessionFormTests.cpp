// The shared session form over the real model: when submitting is allowed, what a submit hands over,
// the typed text in the defaults file, its keys, retries, the referenced-item lists and the repair of
// the agent choices.

#include "CorvantaUI/Controls/PopoverContent.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeature/Launch/AgentOptionPickers.h"
#include "DashboardFeature/Launch/PromptEditor.h"
#include "DashboardFeature/Launch/ReferencedItemPicker.h"
#include "DashboardFeatureTests/Launch/FormRig.h"
#include "TestSupport/Eventually.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace corvanta::testing {
namespace {

using Submission = AgentSessionForm::Submission;

// The rig comes first because the offers below are read from it while the fixture is being built.
// The recorder stands in for the action that starts a session, so a test can see what was handed
// over and decide when the start ends.
struct AgentSessionFormTest : ::testing::Test {
    FormRig f;
    SubmissionRecorder recorder;
    AgentChoices claude = f.offers(AgentKind::claudeCode);

    void SetUp() override {
        // The tests take the first or last offer without asking, which is undefined on an empty
        // list. A fatal failure here keeps the test body from running.
        ASSERT_FALSE(claude.models.empty());
        ASSERT_FALSE(claude.efforts.empty());
        f.choose(claude.models.front(), claude.efforts.front());
    }
};

// One rule decides: a repository, a model and an effort are needed in any case, and then the thing
// the source is about, either text or a pick.
TEST_F(AgentSessionFormTest, SubmitIsEnabledOnlyWhenEverythingNeededIsThere) {
    struct Case {
        const char* name;
        bool hasRepository;
        PromptSource source;
        std::optional<std::int64_t> number;
        std::optional<std::string> ghsaID;
        std::string text;
        bool hasModel;
        bool hasEffort;
        bool enabled;
    };
    // Text never replaces a pick: an issue with "x" typed but no number stays disabled. Issue and
    // pull request share one number, so 12 serves both, while an advisory looks only at its GHSA
    // id and ignores the 7. Blanks count as text, and only an empty prompt is refused.
    const std::vector<Case> cases{
        {"no repository", false, PromptSource::prompt, {}, {}, "Fix it", true, true, false},
        {"no model", true, PromptSource::prompt, {}, {}, "Fix it", false, true, false},
        {"no effort", true, PromptSource::prompt, {}, {}, "Fix it", true, false, false},
        {"typed prompt", true, PromptSource::prompt, {}, {}, "Fix it", true, true, true},
        {"blanks are a prompt", true, PromptSource::prompt, {}, {}, "  \n ", true, true, true},
        {"empty prompt", true, PromptSource::prompt, {}, {}, "", true, true, false},
        {"issue without a pick", true, PromptSource::issue, {}, {}, "x", true, true, false},
        {"issue picked", true, PromptSource::issue, 12, {}, "", true, true, true},
        {"pull request with the issue's number",
         true,
         PromptSource::pullRequest,
         12,
         {},
         "",
         true,
         true,
         true},
        {"pull request with only an advisory",
         true,
         PromptSource::pullRequest,
         {},
         "GHSA-aaaa-bbbb-cccc",
         "",
         true,
         true,
         false},
        {"advisory without a pick", true, PromptSource::advisory, 7, {}, "", true, true, false},
        {"advisory picked", true, PromptSource::advisory, {}, "GHSA-aaaa-bbbb-cccc", "", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.choose(claude.models.front(), claude.efforts.front());
        // The text goes into the defaults file before the form is made, as the form takes its
        // prompt from there.
        f.file.set(AgentSessionForm::promptKey, UserDefaults::Value(c.text));
        auto form = f.form(c.hasRepository ? std::optional(f.app) : std::nullopt, std::nullopt);
        // Emptied after the form appeared (it repairs empty choices as it appears).
        f.choose(c.hasModel ? claude.models.front() : "", c.hasEffort ? claude.efforts.front() : "");
        form->setSource(c.source);
        form->setNumber(c.number);
        form->setGhsaID(c.ghsaID);
        // The form's own answer, the button and the Ctrl+Return shortcut are three ways to the
        // same submit and must agree, or a key could start what the button refuses.
        EXPECT_EQ(form->submitDisabled(), !c.enabled);
        EXPECT_EQ(form->submitButton()->isEnabled(), c.enabled);
        EXPECT_EQ(form->commandReturnShortcut()->isEnabled(), c.enabled);
    }
}

// The number and the GHSA id are handed over as they stand whatever the source is. Only the text
// changes place: it is the prompt for a typed prompt and goes in the next field for the other
// three sources.
TEST_F(AgentSessionFormTest, EachSourceHandsOverItsSubmissionAndEmptiesTheStoredText) {
    const auto model = claude.models.back();
    const auto effort = claude.efforts.back();
    struct Case {
        PromptSource source;
        Submission expected;
    };
    // A non-breaking space, a tab, a control character and trailing white space are all in here,
    // so trimming or tidying the text anywhere on the way would break the comparison.
    const std::string text = "Also check\u00a0the\tlogs\x07 \n";
    const std::vector<Case> cases{
        {PromptSource::prompt,
         {PromptSource::prompt, 12, "GHSA-aaaa-bbbb-cccc", text, "", AgentKind::claudeCode, {model, effort}}},
        {PromptSource::issue,
         {PromptSource::issue, 12, "GHSA-aaaa-bbbb-cccc", "", text, AgentKind::claudeCode, {model, effort}}},
        {PromptSource::pullRequest,
         {PromptSource::pullRequest,
          12,
          "GHSA-aaaa-bbbb-cccc",
          "",
          text,
          AgentKind::claudeCode,
          {model, effort}}},
        {PromptSource::advisory,
         {PromptSource::advisory,
          12,
          "GHSA-aaaa-bbbb-cccc",
          "",
          text,
          AgentKind::claudeCode,
          {model, effort}}},
    };
    f.choose(model, effort);
    // A held start does not end until releaseAll, which gives the checks below a steady moment in
    // which the form is starting.
    recorder.holds = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(AgentSessionForm::segmentLabel(c.source).toStdString());
        f.file.set(AgentSessionForm::promptKey, UserDefaults::Value(text));
        auto form = f.form(f.app, std::nullopt, recorder.action());
        form->setSource(c.source);
        form->setNumber(12);
        form->setGhsaID("GHSA-aaaa-bbbb-cccc");
        // The recorder is shared by the cases, so the last one's submission has to go before the
        // count of one means anything.
        recorder.received.clear();
        form->submitButton()->click();
        ASSERT_EQ(recorder.received.size(), 1u);
        EXPECT_EQ(recorder.received[0], c.expected);
        // Emptied at once, in the file, while the start is still under way.
        EXPECT_TRUE(form->isStarting());
        EXPECT_EQ(f.stored()[AgentSessionForm::promptKey], "");
        EXPECT_TRUE(form->editor()->isEmpty());
        // Only the text is emptied by a submit; the source and the picks stay for the next one.
        EXPECT_EQ(form->source(), c.source);
        EXPECT_EQ(form->number(), 12);
        recorder.releaseAll();
        // The start has to end before this pass does, since the form is destroyed with it.
        ASSERT_TRUE(processEventsUntil([&] { return !form->isStarting(); }));
    }
    struct stat info {};
    ASSERT_EQ(::stat(f.defaultsPath.c_str(), &info), 0);
    // The prompt text lies in this file, so after the writes above it must still be readable and
    // writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AgentSessionFormTest, EmptyChoicesAreRepairedToTheToolsDefaultsAsTheFormAppears) {
    f.file.set(AgentSessionForm::promptKey, UserDefaults::Value("Go"));
    // This overrides the fixture's choice before the form exists, so the repair has to happen
    // without the user touching a picker.
    f.choose("", "");
    auto form = f.form(f.app, std::nullopt, recorder.action());
    // The pickers repair empty choices to the tool's defaults as they appear.
    EXPECT_EQ(form->agentModel(), claude.defaultModel);
    EXPECT_EQ(form->agentEffort(), claude.defaultEffort);
}

TEST_F(AgentSessionFormTest, ReturnAddsALineAndCtrlReturnSubmitsOnceWhileAStartRuns) {
    recorder.holds = true;
    f.file.set(AgentSessionForm::promptKey, UserDefaults::Value(""));
    auto form = f.form(f.app, std::nullopt, recorder.action());
    form->resize(640, 400);
    // The window is shown and made active because Qt delivers a shortcut only in an active window.
    // Without the wait the Ctrl+Return below could be lost.
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->editor()->setFocus();
    QTest::keyClicks(form->editor(), "Fix");
    QTest::keyClick(form->editor(), Qt::Key_Return);
    QTest::keyClick(form->editor(), Qt::Key_Enter);
    QTest::keyClicks(form->editor(), "it");
    EXPECT_TRUE(recorder.received.empty()) << "Return in the prompt box never submits";
    // Return and the keypad's Enter each add one line break, which is why two stand between the
    // words.
    EXPECT_EQ(form->editor()->text(), "Fix\n\nit");

    // The box leaves Ctrl+Return to the form's shortcut, which submits.
    QTest::keyClick(form->editor(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_EQ(recorder.received[0].prompt, "Fix\n\nit");
    EXPECT_TRUE(form->editor()->isEmpty()) << "the key inserted no line";
    EXPECT_EQ(form->submitButton()->text().toStdString(), "Starting\u2026");
    EXPECT_FALSE(form->submitButton()->isEnabled());
    EXPECT_TRUE(form->progressIndicator()->isVisible());

    // Pressed again while the start runs, with text typed anew: nothing more is sent.
    QTest::keyClicks(form->editor(), "more");
    QTest::keyClick(form->editor(), Qt::Key_Return, Qt::ControlModifier);
    form->submit();
    QTest::keyClick(form->sourceButton(PromptSource::prompt), Qt::Key_Return);
    EXPECT_EQ(recorder.received.size(), 1u);

    recorder.releaseAll();
    ASSERT_TRUE(processEventsUntil([&] { return !form->isStarting(); }));
    EXPECT_EQ(form->submitButton()->text(), QStringLiteral("Start agent"));
    EXPECT_FALSE(form->progressIndicator()->isVisible());
    // Return outside the prompt box is the default action.
    QTest::keyClick(form->sourceButton(PromptSource::prompt), Qt::Key_Return);
    ASSERT_EQ(recorder.received.size(), 2u);
    EXPECT_EQ(recorder.received[1].prompt, "more");
    // The held start ends before the recorder it runs in goes.
    recorder.releaseAll();
    EXPECT_TRUE(processEventsUntil([&] { return !form->isStarting(); }));
}

// The two forms differ in repository and in worktree, yet share one stored prompt, so text typed
// in the first has to turn up in the second.
TEST_F(AgentSessionFormTest, TypingReachesTheFileAndTheOtherFormsAndAPastedPromptIsKeptAsPasted) {
    auto first = f.form(f.app, std::nullopt);
    auto second = f.form(f.other, "/elsewhere");
    QTest::keyClicks(first->editor(), "Draft");
    first->flushPrompt(); // what the resting keys would do a moment later
    EXPECT_EQ(f.stored()[AgentSessionForm::promptKey], "Draft");
    EXPECT_EQ(second->editor()->text(), "Draft");

    // A large paste with control characters, non-breaking spaces and no trailing trim.
    std::string pasted = "  lead\u00a0space\x1b[31m red\x1b[0m\t\x01\n";
    // The text is grown past 1,200,000 bytes, so that a size limit anywhere between the clipboard,
    // the editor and the file would show up as a difference.
    while (pasted.size() < 1'200'000)
        pasted += "line of a long log \u2014 with text\n";
    pasted += "   ";
    QGuiApplication::clipboard()->setText(QString::fromStdString(pasted));
    // The second form already holds "Draft" from the first. Selecting it makes the paste replace
    // it instead of adding to it.
    second->editor()->selectAll();
    second->editor()->paste();
    second->flushPrompt();
    EXPECT_EQ(f.file.string(AgentSessionForm::promptKey), pasted);
    // The text is compared in the form that was not pasted into, so it has made the whole way
    // through the shared setting without a change.
    EXPECT_EQ(first->typedText(), pasted);
}

TEST_F(AgentSessionFormTest, ARetryIsTakenOnlyByTheFormItIsAddressedTo) {
    auto codex = f.offers(AgentKind::codexCLI);
    // The model and effort are left empty so that the defaults have to fill them, and the advisory
    // source comes with a GHSA id but no number.
    LaunchDraft draft{"Look again", PromptSource::advisory, AgentKind::codexCLI,
                      {},           std::nullopt,           "GHSA-4w2v-q235-vp99",
                      "topic"};
    struct Case {
        const char* name;
        std::optional<std::string> retryWorktree;
        std::optional<Repository> formRepository;
        std::optional<std::string> formWorktree;
        bool taken;
    };
    // A retry is taken only when the repository's path and the worktree both agree, and having no
    // worktree is a value of its own: a retry without one goes to the new-session form, never to
    // the form of /wt/a, and the other way round.
    const std::vector<Case> cases{
        {"new-session form of the repository", std::nullopt, f.app, std::nullopt, true},
        {"new-session form of another repository", std::nullopt, f.other, std::nullopt, false},
        {"form without a repository", std::nullopt, std::nullopt, std::nullopt, false},
        {"worktree form, retry for the new-session form", std::nullopt, f.app, "/wt/a", false},
        {"new-session form, retry for a worktree", "/wt/a", f.app, std::nullopt, false},
        {"the worktree's own form", "/wt/a", f.app, "/wt/a", true},
        {"another worktree's form", "/wt/a", f.app, "/wt/b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that is not taken leaves its retry in the model. Cleared here, it cannot be
        // picked up by the next case's form as that appears.
        f.model->setLaunchRetry(std::nullopt);
        // Text and agent are put back to values the draft does not have, so a taken retry is seen
        // to overwrite them and a refused one to leave the text alone.
        f.file.set(AgentSessionForm::promptKey, UserDefaults::Value("typed before"));
        f.file.set(AgentSessionForm::agentKindKey, UserDefaults::Value("claude"));
        f.choose(claude.models.front(), claude.efforts.front());
        std::vector<PromptSource> told;
        auto form = f.form(c.formRepository, c.formWorktree, {}, [&](PromptSource s) { told.push_back(s); });
        // The retry is set after the form was made, so it reaches a form that is already there.
        // The next test covers the other order.
        f.model->setLaunchRetry(LaunchRetry{f.app.path, c.retryWorktree, draft});
        if (!c.taken) {
            // A form that is not addressed must leave the retry in the model, where the right form
            // can still find it.
            EXPECT_TRUE(f.model->launchRetry().has_value());
            EXPECT_EQ(form->source(), PromptSource::prompt);
            EXPECT_EQ(f.file.string(AgentSessionForm::promptKey), "typed before");
            continue;
        }
        // Taking a retry also removes it from the model, so that a second matching form cannot
        // apply it again.
        EXPECT_FALSE(f.model->launchRetry().has_value());
        EXPECT_EQ(form->source(), PromptSource::advisory);
        // The owner of the form hears of the change of source exactly once, not once for each
        // field that the draft fills.
        EXPECT_EQ(told, std::vector<PromptSource>{PromptSource::advisory});
        EXPECT_EQ(form->ghsaID(), "GHSA-4w2v-q235-vp99");
        EXPECT_EQ(form->number(), std::nullopt);
        EXPECT_EQ(form->editor()->text(), "Look again");
        auto stored = f.stored();
        EXPECT_EQ(stored[AgentSessionForm::promptKey], "Look again");
        EXPECT_EQ(stored[AgentSessionForm::agentKindKey], "codex");
        // No model or effort in the draft: the agent's defaults.
        EXPECT_EQ(stored[AgentSessionForm::agentModelKey], codex.defaultModel);
        EXPECT_EQ(stored[AgentSessionForm::agentEffortKey], codex.defaultEffort);
        f.model->setLaunchRetry(std::nullopt);
    }
}

TEST_F(AgentSessionFormTest, ARetryWaitingWhenTheFormAppearsSurvivesTheClearingOfThePicks) {
    LaunchDraft draft{"ctx", PromptSource::issue, AgentKind::claudeCode, {"m-1", "high"},
                      7,     std::nullopt,        std::nullopt};
    // The retry is in the model before the form exists. The form clears its picks as it appears,
    // so it has to apply the draft after that, or the number 7 would be lost.
    f.model->setLaunchRetry(LaunchRetry{f.app.path, std::nullopt, draft});
    auto form = f.form(f.app, std::nullopt);
    EXPECT_EQ(form->source(), PromptSource::issue);
    EXPECT_EQ(form->number(), 7);
    EXPECT_EQ(f.file.string(AgentSessionForm::agentModelKey), "m-1");
    EXPECT_EQ(f.file.string(AgentSessionForm::agentEffortKey), "high");
    // The form's listings end before the form and its rig go.
    ASSERT_TRUE(processEventsUntil([&] { return !form->isLoadingSources(); }));
}

TEST_F(AgentSessionFormTest, CachedListsShowFirstAndTheFreshAnswerReplacesThem) {
    // An issue is cached that the fresh answer does not contain, so a merge of the two lists could
    // not pass for a replacement.
    f.rig.store.update([&](AppMetadata& record) {
        record.openIssuesCache[f.app.path] = {IssueSummary{3, "Cached issue"}};
        record.openPullRequestsCache[f.app.path] = {};
    });
    auto release = f.gh.scratch() / "release-issues";
    // Only the issue listing gets an answer, and it is held, which keeps the form loading while
    // the cached row is checked.
    f.gh.answerAfter(release, FormRig::issueListArguments(),
                     FormRig::issueList({{41, "Fresh one"}, {42, "Fresh two"}}));
    auto form = f.form(f.app, std::nullopt);
    EXPECT_EQ(form->issues(), (std::vector<IssueSummary>{{3, "Cached issue"}}));
    EXPECT_TRUE(form->isLoadingSources());

    writeFile(release.string(), "");
    ASSERT_TRUE(processEventsUntil([&] { return !form->isLoadingSources(); }));
    EXPECT_EQ(form->issues(), (std::vector<IssueSummary>{{41, "Fresh one"}, {42, "Fresh two"}}));
    // The pull-request listing failed: an empty list, and loading is over.
    EXPECT_TRUE(form->pullRequests().empty());
    // The issue picker offers what was listed, in that order.
    auto* picker = form->picker(PromptSource::issue);
    ASSERT_EQ(picker->items().size(), 2u);
    EXPECT_EQ(picker->items()[0].ref, "#41");
}

// A repository cloned by hand, whose origin nobody recorded: GitHub is asked nothing, each picker says
// why it offers nothing, and the messages say it at once, on the first failure.
TEST_F(AgentSessionFormTest, PickersOfAnUnrecordedRepositorySayWhyTheyAreEmpty) {
    // The origin is added with git alone and is not recorded with the rig, which is exactly the
    // state this test is about.
    f.rig.sandbox.git(f.other.path, {"remote", "add", "origin", "https://github.com/acme/other.git"});
    auto form = f.form(f.other, std::nullopt);
    form->resize(600, 330);
    form->show();
    ASSERT_TRUE(processEventsUntil([&] { return !form->isLoadingSources(); }));
    EXPECT_TRUE(f.gh.runs().empty());
    // The same explanation appears in the messages and in the pickers with different words before
    // it, so it is built once and compared in full in both places.
    const std::string why = "This repository has no recorded GitHub origin: " + f.other.path +
                            ". Corvanta asks GitHub nothing for it until you record where it comes from "
                            "(\"Record origin\u2026\" in the menu of the repository's header in the sidebar; "
                            "for a directory of your own, in the menu of its row).";
    std::vector<std::string> messages;
    for (const auto& entry : f.rig.errors.entries())
        messages.push_back(entry.message);
    // The whole list is compared: one message for each of the two listings, issues first, and
    // nothing besides.
    EXPECT_EQ(messages, (std::vector<std::string>{"Open issues of other: " + why,
                                                  "Open pull requests of other: " + why}));

    const std::pair<PromptSource, std::string> pickers[] = {
        {PromptSource::issue, "Open issues"}, {PromptSource::pullRequest, "Open pull requests"}};
    for (const auto& [source, what] : pickers) {
        form->setSource(source);
        auto* picker = form->picker(source);
        EXPECT_TRUE(picker->items().empty());
        EXPECT_EQ(picker->statusText().toStdString(), what + " could not be listed: " + why);
        // The status label is looked up inside the popover, so the picker has to be presented
        // before it can be found, measured and drawn.
        picker->present();
        ASSERT_TRUE(picker->isPresented());
        auto* status = picker->popover()->findChild<QLabel*>(QStringLiteral("pickerStatus"));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text(), picker->statusText());
        const auto name = source == PromptSource::issue ? std::string("form-issue-picker-unrecorded-origin")
                                                        : std::string("form-pr-picker-unrecorded-origin");
        auto picture = snapshot(*picker->popover(), QString::fromStdString(name));
        expectDrawn(picture, *picker->popover(), {status}, name);
        // The whole reason is shown: the label is as tall as its wrapped text.
        EXPECT_GE(status->height(), status->heightForWidth(status->width())) << name;
        picker->dismiss();
    }
}

// A repository without any remote has nothing on GitHub and nothing to record: the pickers say that,
// and the messages stay quiet.
TEST_F(AgentSessionFormTest, PickersOfARepositoryWithoutAnOriginSaySo) {
    // The pass reads which repositories have no origin. It has to come before the form, which then
    // knows that there is nothing to record.
    await(f.model->refresh(std::nullopt, true));
    ASSERT_TRUE(f.model->lacksOrigin(f.other.path)) << "read with the pass";
    auto form = f.form(f.other, std::nullopt);
    ASSERT_TRUE(processEventsUntil([&] { return !form->isLoadingSources(); }));
    for (const auto& [source, what] :
         {std::pair{PromptSource::issue, std::string("Open issues")},
          std::pair{PromptSource::pullRequest, std::string("Open pull requests")}})
        EXPECT_EQ(form->picker(source)->statusText().toStdString(),
                  what +
                      " could not be listed: other has no origin, so there is no GitHub repository to list "
                      "them from.");
    // Having no origin is a normal state and not a failure, so unlike an unrecorded origin it
    // leaves no message behind.
    EXPECT_TRUE(f.rig.errors.entries().empty());
    EXPECT_TRUE(f.gh.runs().empty());
}

// The app's answer is held until the form has moved on to the other repository. It may then still
// go into the cache under the app's own path, but must not reach the form's list.
TEST_F(AgentSessionFormTest, SwitchingRepositoriesMidLoadWritesNothingStale) {
    auto release = f.gh.scratch() / "release-app";
    // Each repository's origin as the user recorded it (the rig's for the app): gh asks about each
    // from its mirror.
    f.rig.sandbox.git(f.other.path, {"remote", "add", "origin", "https://github.com/acme/other.git"});
    f.rig.sandbox.record(f.other.path);
    // The two listings have the same arguments and differ only in the directory gh runs in, so the
    // answers are tied to the mirror of each repository.
    std::map<std::string, std::string> mirrors;
    for (const auto& repository : {f.app, f.other})
        mirrors[repository.name] = RepositoryMirror::pathFor(MirrorSettings{}, repository.path);
    // The app's listing is held; the other repository's answers at once.
    f.gh.answerAfterIn(release, mirrors["app"], FormRig::issueListArguments(),
                       FormRig::issueList({{1, "Stale from app"}}));
    f.gh.answerIn(mirrors["other"], FormRig::issueListArguments(), FormRig::issueList({{2, "From other"}}));
    auto form = f.form(f.app, std::nullopt);
    form->setNumber(1);
    // The app's listing has to be running before the switch; otherwise there would be no late
    // answer to ignore.
    ASSERT_TRUE(eventually([&] { return f.gh.runs().size() == 1; }));
    form->setRepository(f.other);
    EXPECT_EQ(form->number(), std::nullopt) << "a change of repository clears the picks";
    ASSERT_TRUE(processEventsUntil([&] {
        return form->issues() == std::vector<IssueSummary>{{2, "From other"}};
    }));

    writeFile(release.string(), "");
    // The cache entry for the app shows that the late answer was received and processed, so the
    // final check is not passing merely because it is still on its way.
    ASSERT_TRUE(eventually([&] { return f.rig.store.load().openIssuesCache.contains(f.app.path); }));
    // One more listing through the model: its answer reaches the main thread after the late one.
    await(f.model->openIssues(f.app));
    // The other repository's pull-request listing may still be answering on a loaded machine.
    EXPECT_TRUE(processEventsUntil([&] { return !form->isLoadingSources(); }));
    EXPECT_EQ(form->issues(), (std::vector<IssueSummary>{{2, "From other"}}));
}

TEST_F(AgentSessionFormTest, AdvisoriesAreListedEachTimeTheirPickerShowsAndThePickStays) {
    f.gh.answer({"api", "repos/{owner}/{repo}/security-advisories?state=triage&per_page=50"},
                ghFixture("advisories-triage.json"));
    f.gh.answer({"api", "repos/{owner}/{repo}/security-advisories?state=draft&per_page=50"},
                ghFixture("advisories-draft.json"));
    auto form = f.form(f.app, std::nullopt);
    EXPECT_TRUE(form->advisories().empty()) << "nothing is listed before the picker shows";
    // Choosing the source is what makes the picker show, and that starts the listing; the form had
    // not asked for advisories until then.
    form->setSource(PromptSource::advisory);
    EXPECT_TRUE(form->isLoadingAdvisories());
    ASSERT_TRUE(processEventsUntil([&] { return !form->isLoadingAdvisories(); }));
    ASSERT_FALSE(form->advisories().empty());
    EXPECT_EQ(form->advisories()[0].ghsaID, "GHSA-4w2v-q235-vp99");
    form->setGhsaID("GHSA-4w2v-q235-vp99");

    // The length is tested first because the second argument is read only when there is one. Each
    // match adds one to the count.
    auto advisoryRuns = [&] {
        std::size_t count = 0;
        for (const auto& arguments : f.gh.arguments())
            count += arguments.size() == 2 && arguments[1].find("security-advisories") != std::string::npos;
        return count;
    };
    EXPECT_EQ(advisoryRuns(), 2u) << "triage, then draft";
    // Leaving and coming back starts a second listing of two runs, which makes four in total. The
    // pick is checked while that listing may still be running, so it has to survive the refresh.
    form->setSource(PromptSource::prompt);
    form->setSource(PromptSource::advisory);
    EXPECT_EQ(form->ghsaID(), "GHSA-4w2v-q235-vp99");
    ASSERT_TRUE(processEventsUntil([&] { return !form->isLoadingAdvisories(); }));
    EXPECT_EQ(advisoryRuns(), 4u) << "listed again each time the picker shows";
}

// Without a repository there is nothing to ask GitHub about, so switching through the three
// sources must start no run and leave no loading state behind.
TEST_F(AgentSessionFormTest, WithoutARepositoryTheReferencedItemAreaAsksForOne) {
    auto form = f.form(std::nullopt, std::nullopt);
    form->resize(600, 400);
    form->show();
    for (auto source : {PromptSource::issue, PromptSource::pullRequest, PromptSource::advisory}) {
        form->setSource(source);
        EXPECT_TRUE(form->noRepositoryLabel()->isVisible());
        EXPECT_EQ(form->noRepositoryLabel()->text(), QStringLiteral("Pick a repository first."));
    }
    EXPECT_TRUE(form->issues().empty());
    EXPECT_FALSE(form->isLoadingSources());
    EXPECT_FALSE(form->isLoadingAdvisories());
    EXPECT_TRUE(f.gh.runs().empty());
}

TEST_F(AgentSessionFormTest, SwitchingTheAgentRepairsModelAndEffortInTheDefaultsFile) {
    auto codex = f.offers(AgentKind::codexCLI);
    // The values come from the tools' real offers: a model that only claude has, which must be
    // replaced on the switch, and an effort both have, which must be kept.
    std::optional<std::string> claudeOnly;
    for (const auto& model : claude.models)
        if (std::find(codex.models.begin(), codex.models.end(), model) == codex.models.end())
            claudeOnly = model;
    std::optional<std::string> shared;
    for (const auto& effort : claude.efforts)
        if (std::find(codex.efforts.begin(), codex.efforts.end(), effort) != codex.efforts.end())
            shared = effort;
    ASSERT_TRUE(claudeOnly && shared) << "the tools' offers have changed; pick other values";
    f.choose(*claudeOnly, *shared);
    auto form = f.form(f.app, std::nullopt);
    auto* agentPicker = form->optionPickers()->agentPicker();
    ASSERT_EQ(agentPicker->count(), 2);
    EXPECT_EQ(agentPicker->currentIndex(), 0);
    // Qt sends activated when a user picks an entry, but not when code changes the index. Sending
    // it directly stands for the user's choice of the second agent.
    emit agentPicker->activated(1);
    auto stored = f.stored();
    EXPECT_EQ(stored[AgentSessionForm::agentKindKey], "codex");
    EXPECT_EQ(stored[AgentSessionForm::agentModelKey], codex.defaultModel);
    // The repair looks at each choice by itself: the model falls back to codex's default, while
    // the effort, which codex offers too, is left alone.
    EXPECT_EQ(stored[AgentSessionForm::agentEffortKey], *shared);
    EXPECT_EQ(form->optionPickers()->modelPicker()->count(), static_cast<int>(codex.models.size()));

    // A stale model and an unknown agent word, found when a form appears: claude's defaults at once.
    f.file.set(AgentSessionForm::agentKindKey, UserDefaults::Value("gemini"));
    f.choose("retired-model", *shared);
    auto fresh = f.form(f.app, std::nullopt);
    // A word that names no known agent is read as claude, and the model is then checked against
    // claude's offers.
    EXPECT_EQ(fresh->agent(), AgentKind::claudeCode);
    EXPECT_EQ(f.file.string(AgentSessionForm::agentModelKey), claude.defaultModel);
    EXPECT_EQ(f.file.string(AgentSessionForm::agentEffortKey), *shared);
}

TEST(AgentOptionPickersTest, EntriesShowDisplayNamesAndTheVersionOnlyWhenKnown) {
    // Widgets need a running QApplication, and this test has no form rig, so it asks for one
    // itself.
    application();
    AgentKind agent = AgentKind::claudeCode;
    std::string model = "gpt-5.1-codex-max";
    std::string effort = "xhigh";
    // One model has a display name of its own and the others have none, and a version is given for
    // codex only, so both kinds of entry appear in the same pickers.
    auto choices = [](AgentKind kind) {
        AgentChoices offers;
        offers.models = {"gpt-5.1-codex-max", "claude-opus-4", "sonnet"};
        offers.efforts = {"low", "xhigh"};
        offers.names = {{"claude-opus-4", "Opus <b>4</b>"}};
        if (kind == AgentKind::codexCLI)
            offers.version = "0.50.0";
        return offers;
    };
    // The pickers keep no choice of their own: they read and write these locals through the pairs
    // of functions, so the locals have to outlive them.
    AgentOptionPickers pickers({[&] { return agent; }, [&](AgentKind k) { agent = k; }},
                               {[&] { return model; }, [&](std::string m) { model = m; }},
                               {[&] { return effort; }, [&](std::string e) { effort = e; }}, choices, true);
    EXPECT_EQ(pickers.agentPicker()->itemText(0), QStringLiteral("Claude"));
    EXPECT_EQ(pickers.agentPicker()->itemText(1), QStringLiteral("Codex 0.50.0"));
    std::vector<QString> models;
    for (int index = 0; index < pickers.modelPicker()->count(); ++index)
        models.push_back(pickers.modelPicker()->itemText(index));
    // Without a display name the entry is made from the id, so gpt-5.1-codex-max reads GPT 5.1
    // Codex Max. A given name is shown as it is, its angle brackets included.
    EXPECT_EQ(models, (std::vector<QString>{"GPT 5.1 Codex Max", "Opus <b>4</b>", "Sonnet"}));
    EXPECT_EQ(pickers.effortPicker()->currentText(), QStringLiteral("Extra High"));
    EXPECT_EQ(model, "gpt-5.1-codex-max") << "an offered model is kept";

    AgentOptionPickers withoutAgent({[&] { return agent; }, [&](AgentKind k) { agent = k; }},
                                    {[&] { return model; }, [&](std::string m) { model = m; }},
                                    {[&] { return effort; }, [&](std::string e) { effort = e; }}, choices,
                                    false);
    // With the last argument false there is no agent picker at all, so a caller must expect null
    // here. The model picker still offers the three models of the current agent.
    EXPECT_EQ(withoutAgent.agentPicker(), nullptr);
    EXPECT_EQ(withoutAgent.modelPicker()->count(), 3);
}

} // namespace
} // namespace corvanta::testing
