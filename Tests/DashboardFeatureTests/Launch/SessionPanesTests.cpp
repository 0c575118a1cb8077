// The new-session pane and its base-branch picker, and the create-session pane, over the real model
// on real repositories: a bare remote that sets the default branch, and worktrees on several branches.

#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "DashboardFeature/Launch/BaseBranchPicker.h"
#include "DashboardFeature/Launch/CreateSessionPane.h"
#include "DashboardFeature/Launch/LaunchFailureView.h"
#include "DashboardFeature/Launch/NewSessionPane.h"
#include "DashboardFeature/Launch/PromptEditor.h"
#include "DashboardFeatureTests/Launch/LaunchRig.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFutureInterface>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QToolTip>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// The menu as a list of lines: "[Section]", entries with " *" when checked and " (off)" when disabled.
std::vector<std::string> menuLines(const QMenu* menu) {
    std::vector<std::string> lines;
    for (auto* action : menu->actions()) {
        // The heading is the separator's own text, so a separator without one would give "[]".
        if (action->isSeparator()) { // a section: a separator with a heading
            lines.push_back("[" + action->text().toStdString() + "]");
            continue;
        }
        // The text is taken as the action holds it, with "&" doubled so that Qt does not read it
        // as a mnemonic: the branch "R&D" appears as "R&&D".
        auto line = action->text().toStdString();
        if (action->isChecked())
            line += " *";
        if (!action->isEnabled())
            line += " (off)";
        lines.push_back(line);
    }
    return lines;
}

// A repository "app" with origin (a bare clone) whose default branch is main, worktrees on
// "feature/a" and "R&D", a branch only the main checkout had ("solo"), a host directory, and a second
// repository "other" with a branch of its own.
struct PanesTest : ::testing::Test {
    // Members are initialised in declaration order. The references below point into this object
    // and the defaults wrap its store, so it has to stay first.
    LaunchRig launch;
    DashboardRig& rig = launch.rig;
    DashboardModel& model = *launch.model;
    ObservableDefaults defaults{*rig.defaults};
    std::string rnd;

    PanesTest() : launch(withRemote()) {}

    static std::function<SessionService(DashboardRig&)> withRemote() {
        // The rig calls this with itself to get its service. All git setup happens before the
        // service is made in the last line.
        return [](DashboardRig& rig) {
            auto app = rig.repositories + "/app";
            auto bare = rig.sandbox / "remotes/app.git";
            std::filesystem::create_directories(rig.sandbox / "remotes");
            // The clone copies the branches "app" has at this moment. Anything created later
            // exists only in the local repository.
            rig.sandbox.git(rig.sandbox / "remotes", {"clone", "-q", "--bare", app, bare});
            rig.sandbox.git(app, {"remote", "add", "origin", bare});
            // The fetch creates the remote-tracking branches. Setting the remote's head to main
            // needs origin/main to exist, so the two steps cannot be swapped.
            rig.sandbox.git(app, {"fetch", "-q", "origin"});
            rig.sandbox.git(app, {"remote", "set-head", "origin", "main"});
            // Created after the clone and the fetch, so origin has no "solo" and only a listing of
            // local branches can find it.
            rig.sandbox.git(app, {"branch", "solo"});
            // A name that "app" lacks, so a test can tell which repository a branch list came
            // from.
            rig.sandbox.git(rig.repositories + "/other", {"branch", "other-only"});
            return rig.service();
        };
    }

    void SetUp() override {
        rig.addWorktree(launch.app, "feature/a", "feature-a");
        rnd = rig.addWorktree(launch.app, "R&D", "rnd");
        // The worktrees were added behind the model's back. Awaiting a refresh puts them and the
        // default branch into its groups before a test builds a pane.
        await(model.refresh(std::nullopt, false));
        ASSERT_TRUE(group(launch.app.path) && group(launch.app.path)->defaultBranch == "main");
        rig.defaults->set(AgentSessionForm::agentModelKey,
                          UserDefaults::Value(model.launchChoices(AgentKind::claudeCode).defaultModel));
    }
    std::optional<RepositoryGroup> group(const std::string& path) const {
        // Gives a copy, which later refreshes do not change, or nothing when no group has exactly
        // this path.
        for (const auto& group : model.groups())
            if (group.repository.path == path)
                return group;
        return std::nullopt;
    }
    std::unique_ptr<BaseBranchPicker> picker(std::optional<Repository> repository,
                                             std::optional<std::string>& selection) {
        // Both callbacks hold a reference to the caller's variable, which must therefore outlive
        // the picker. The tests declare the selection first, so it is destroyed last.
        return std::make_unique<BaseBranchPicker>(
            model, std::move(repository), std::nullopt, [&selection] { return selection; },
            [&selection](std::optional<std::string> chosen) { selection = std::move(chosen); },
            *rig.defaults);
    }
};

TEST_F(PanesTest, TheBranchMenuListsWorktreesThenOtherBranchesAndKeepsAMissingChoice) {
    std::optional<std::string> selection = "gone";
    auto menu = picker(launch.app, selection);
    // While listing: what the rows already tell, and the listing line; the missing choice waits.
    EXPECT_EQ(menuLines(menu->branchMenu()),
              (std::vector<std::string>{"main", "[Worktrees]", "feature/a", "R&&D", "topic",
                                        "Listing branches\u2026 (off)"}));
    EXPECT_EQ(menu->text(), QString()) << "no current entry until the listing answers";

    // The branch list has no value until the listing answers. Up to here the test has run no
    // events, so the menu above was still in its listing state.
    ASSERT_TRUE(processEventsUntil([&] { return menu->branches().has_value(); }));
    auto lines = menuLines(menu->branchMenu());
    // Guards the fixed positions read below: the first five lines and the heading at index 5.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"main", "[Worktrees]", "feature/a", "R&&D", "topic"}));
    EXPECT_EQ(lines[5], "[Other branches]");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "solo"), 1) << "a branch of the main checkout only";
    // Main exists both locally and on origin, so it would show up again if the default were not
    // left out of the sections.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "main"), 1) << "the default branch is in no section";
    EXPECT_EQ(lines.back(), "gone (no such branch) *");
    EXPECT_EQ(menu->text(), QStringLiteral("gone (no such branch)"));

    // Choosing the default entry clears the choice; a branch entry names it.
    menu->branchMenu()->actions()[0]->trigger();
    // The default entry stores no name at all, not "main".
    EXPECT_EQ(selection, std::nullopt);
    // Section headings count as actions: main is 0, the Worktrees heading 1, feature/a 2 and R&D
    // 3. The selection receives the real branch name, without the doubled "&" of the menu text.
    menu->branchMenu()->actions()[3]->trigger();
    EXPECT_EQ(selection, "R&D");
}

TEST_F(PanesTest, WithoutARepositoryOnlyTheDefaultEntryAndSwitchingDropsALateAnswer) {
    std::optional<std::string> selection;
    auto menu = picker(std::nullopt, selection);
    // Gives a listing the chance to answer, so that the missing value below is not just a matter
    // of timing.
    QCoreApplication::processEvents();
    EXPECT_EQ(menuLines(menu->branchMenu()), std::vector<std::string>{"Default branch *"});
    EXPECT_FALSE(menu->branches().has_value());

    // No events run between the two switches, so the answer for "app" is still outstanding when
    // "other" takes its place.
    menu->setRepository(launch.app);
    menu->setRepository(launch.other);
    EXPECT_EQ(menuLines(menu->branchMenu()).back(), "Listing branches\u2026 (off)");
    ASSERT_TRUE(processEventsUntil([&] { return menu->branches().has_value(); }));
    // One more listing through the model: its answer reaches the main thread after the late one.
    await(model.baseBranches(launch.app));
    // "app" has branches such as "solo" and "topic"; accepting its answer would replace or extend
    // this single entry.
    EXPECT_EQ(*menu->branches(), std::vector<std::string>{"other-only"});
}

TEST_F(PanesTest, AReasonDisablesTheMenuAndStaysReadableAsItsHelp) {
    std::optional<std::string> selection;
    auto menu = picker(launch.app, selection);
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_EQ(menu->toolTip(), QString::fromLatin1(BaseBranchPicker::help));
    menu->setUnavailableReason(NewSessionPane::pullRequestReason);
    EXPECT_FALSE(menu->isEnabled());
    menu->resize(160, 24);
    menu->show();
    // The help event is sent directly to the widget, at a point inside its 160 by 24 area, so the
    // test needs neither a real pointer nor the hover delay. The menu is disabled at this point
    // and must still answer.
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), menu->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(menu.get(), &hover);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QString::fromLatin1(NewSessionPane::pullRequestReason));
    // The tooltip belongs to the whole application and would otherwise stay visible for later
    // tests.
    QToolTip::hideText();
}

TEST_F(PanesTest, AFixedRepositoryDisablesTheChooserAndAnotherRepositoryClearsTheBase) {
    // The pane takes its mode from the model: opened with a repository the chooser is fixed,
    // opened without one, as further down, it is enabled.
    model.openNewSession(launch.app, "feature/a");
    NewSessionPane fixed(model, defaults);
    EXPECT_FALSE(fixed.repositoryPicker()->isEnabled());
    EXPECT_EQ(fixed.repositoryPicker()->toolTip(), QString::fromLatin1(NewSessionPane::fixedHelp));
    EXPECT_EQ(fixed.repositoryPicker()->currentText(), QStringLiteral("app"));
    EXPECT_EQ(model.selection()->worktree.path, launch.app.path);
    ASSERT_TRUE(processEventsUntil([&] { return fixed.baseBranchPicker()->branches().has_value(); }));
    EXPECT_EQ(fixed.baseBranchPicker()->text(), QStringLiteral("feature/a"));

    model.openNewSession(std::nullopt, std::nullopt);
    // This base belongs to "app". It is set so that choosing "other" below has something to clear.
    model.setNewSessionBase("feature/a");
    NewSessionPane chooser(model, defaults);
    EXPECT_TRUE(chooser.repositoryPicker()->isEnabled());
    EXPECT_EQ(chooser.repositoryPicker()->toolTip(), QString::fromLatin1(NewSessionPane::chooserHelp));
    EXPECT_EQ(chooser.repositoryPicker()->currentText(), QStringLiteral("Choose repository"));
    ASSERT_TRUE(processEventsUntil([&] { return chooser.hasListedRepositories(); }));
    int other = chooser.repositoryPicker()->findText(QStringLiteral("other"));
    // findText returns -1 for a missing entry, and index 0 is refused as well.
    ASSERT_GT(other, 0);
    // QComboBox emits this signal for a user's choice but not for setCurrentIndex, so the test
    // emits it itself.
    emit chooser.repositoryPicker()->activated(other);
    EXPECT_EQ(chooser.repository()->path, launch.other.path);
    EXPECT_EQ(chooser.form()->repository()->path, launch.other.path);
    EXPECT_EQ(model.newSessionBase(), std::nullopt);
    EXPECT_EQ(model.selection()->worktree.path, launch.other.path);
}

TEST_F(PanesTest, APullRequestSourcePassesNoBaseAndAPromptPassesTheModelsBase) {
    model.openNewSession(launch.app, "feature/a");
    NewSessionPane pane(model, defaults);
    // Choosing a pull request only disables the picker. The model keeps "feature/a" as its base,
    // which the prompt launch below still receives.
    pane.form()->sourceButton(PromptSource::pullRequest)->click();
    EXPECT_EQ(pane.source(), PromptSource::pullRequest);
    EXPECT_FALSE(pane.baseBranchPicker()->isEnabled());
    EXPECT_EQ(pane.baseBranchPicker()->toolTip(), QString::fromLatin1(NewSessionPane::pullRequestReason));
    pane.form()->sourceButton(PromptSource::prompt)->click();
    EXPECT_TRUE(pane.baseBranchPicker()->isEnabled());

    // Both launches fail at the terminal server of the rig; their drafts show what was passed.
    AgentSessionForm::Submission pr{PromptSource::pullRequest, 7, std::nullopt, "", "ctx",
                                    AgentKind::claudeCode,     {}};
    // The launch is driven to its end before the next one starts, so each leaves its failure in
    // the model.
    launch.drive(NewSessionPane::start(&model, launch.app, pr));
    AgentSessionForm::Submission typed{PromptSource::prompt,  7, std::nullopt, "Fix the login", "",
                                       AgentKind::claudeCode, {}};
    launch.drive(NewSessionPane::start(&model, launch.app, typed));
    // Failures are keyed by path; keying the drafts by source lets the checks below name the
    // launch they mean.
    std::map<PromptSource, LaunchDraft> drafts;
    for (const auto& [path, failure] : model.launchFailures())
        drafts[failure.draft.source] = failure.draft;
    // Has to come before the lookups, because indexing a map inserts an empty draft for a missing
    // source, and its absent base would pass as the pull request's.
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[PromptSource::pullRequest].base, std::nullopt);
    EXPECT_EQ(drafts[PromptSource::pullRequest].number, 7);
    EXPECT_EQ(drafts[PromptSource::prompt].base, "feature/a");

    // An issue source without a number starts nothing.
    AgentSessionForm::Submission unpicked{
        PromptSource::issue, std::nullopt, std::nullopt, "", "x", AgentKind::claudeCode, {}};
    launch.drive(NewSessionPane::start(&model, launch.app, unpicked));
    // Still the two failures from before, so this submission did not get as far as a launch.
    EXPECT_EQ(model.launchFailures().size(), 2u);
}

TEST_F(PanesTest, TheCreateSessionPaneShowsItsWorktreesFailureAndResumesOnce) {
    auto topic = launch.row(launch.topic)->worktree;
    // A future the test finishes by hand. It keeps the resume action running for as long as the
    // checks need.
    auto gate = std::make_shared<QFutureInterface<void>>();
    int resumes = 0;
    CreateSessionPane pane(
        topic, model, defaults, true, nullptr, [] {},
        [&]() -> QCoro::Task<> {
            // A QCoro task runs at once up to its first co_await, so the count rises during the
            // tap itself.
            ++resumes;
            gate->reportStarted();
            auto future = gate->future();
            co_await future;
        },
        nullptr);
    EXPECT_EQ(pane.header()->text(), QStringLiteral("Start an agent in app: topic"));
    EXPECT_NE(pane.editorButton(), nullptr);
    EXPECT_EQ(pane.conversationsButton(), nullptr);
    EXPECT_EQ(pane.failureView(), nullptr);

    pane.resumeButton()->tap();
    EXPECT_TRUE(pane.isResuming());
    EXPECT_TRUE(pane.resumeButton()->isBusy());
    // The gate is still closed, so this press arrives while the first resume is waiting.
    pane.resumeButton()->tap();
    EXPECT_EQ(resumes, 1) << "a second press while resuming is ignored";
    // The waiting coroutine continues through the event loop, so the pane leaves its resuming
    // state only once events are processed.
    gate->reportFinished();
    ASSERT_TRUE(processEventsUntil([&] { return !pane.isResuming(); }));
    EXPECT_FALSE(pane.resumeButton()->isBusy());

    // A failure of this worktree stands between the header and the form, retry not prominent.
    auto failures = model.launchFailures();
    // The pane finds its failure by the worktree's path. The map is changed as a copy and set as a
    // whole, which makes the model tell the pane.
    failures[topic.path] = LaunchFailure{"quolt refused", LaunchDraft{"Carry on"}};
    model.setLaunchFailures(failures);
    // The view appears without any events being run. The test asks the pane for it anew each time,
    // because the retry below takes it away.
    ASSERT_NE(pane.failureView(), nullptr);
    EXPECT_FALSE(pane.failureView()->retryIsPrimary());
    EXPECT_EQ(pane.failureView()->dismissButton(), nullptr);
    // Retry puts the draft's prompt back into the form and starts no launch. The request passed
    // through the model is used up on the way, so afterwards neither it nor the failure view is
    // left.
    pane.failureView()->retryButton()->click();
    EXPECT_EQ(pane.form()->editor()->toPlainText(), QStringLiteral("Carry on"));
    EXPECT_FALSE(model.launchRetry().has_value());
    EXPECT_EQ(pane.failureView(), nullptr);
}

} // namespace
} // namespace corvanta::testing
