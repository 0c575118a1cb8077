// The review screen's toolbar: which controls are usable for each scope, run state and upstream; what
// its buttons do to a model over a real repository; its counts; and the feedback control's inputs.

#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "FeedbackFeature/Control/FeedbackControl.h"
#include "FeedbackFeatureTests/FeedbackControlRig.h"
#include "ReviewFeature/Diff/DiffStatText.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/Review/ReviewIconButton.h"
#include "ReviewFeature/Review/ReviewToolbar.h"
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"

#include <QLabel>
#include <QTest>
#include <future>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// A local review whose runs wait until released, so that a test can hold it busy.
struct HeldReview {
    // Setting this promise lets the held run go on. A set promise stays set, so a run started
    // after finish() is not held: one HeldReview can hold a review busy once.
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // Must stay below released, since members are initialised in declaration order and this one
    // copies that future.
    LocalReviewModel model{operations(released)};
    // A promise throws when its value is set a second time, and both finish() and the destructor
    // may want to set it.
    bool isReleased = false;

    // Static and given the future by value, so the run closure owns its copy and does not reach
    // back into a HeldReview still under construction.
    static LocalReviewModel::Operations operations(std::shared_future<void> released) {
        LocalReviewModel::Operations made;
        made.load = [] { return std::optional<LocalReview>(); };
        made.reviewer = [] { return AgentKind::codexCLI; };
        made.defaultInstructions = [] { return std::string("Review"); };
        made.run = [released](const std::vector<DiffFile>&, const std::string&, AgentKind,
                              const std::string&) {
            // Blocks the thread the run is on, not the test's, until the promise is set.
            released.wait();
            return LocalReview();
        };
        made.revision = [] { return std::string("rev"); };
        made.save = [](const LocalReview&) {};
        made.setResolved = [](const std::optional<std::string>&, const std::string&, bool) {
            return std::optional<LocalReview>();
        };
        return made;
    }

    // The result is deliberately not awaited, because the run cannot end before finish() releases
    // it. The model has to report itself as running straight away, without any events being
    // processed.
    void start() {
        [[maybe_unused]] auto running = model.start({}, "");
        ASSERT_TRUE(model.isRunning());
    }
    void finish() {
        if (!isReleased)
            release->set_value();
        isReleased = true;
        // Setting the promise only frees the run; the model learns of its end through the event
        // loop, so events are processed until it says so.
        ASSERT_TRUE(processEventsUntil([&] { return !model.isRunning(); }));
    }
    // Also reached when a failed assertion leaves a test early. Without the release the run would
    // wait forever, and the wait lets its end arrive while the model still exists.
    ~HeldReview() {
        if (!isReleased)
            release->set_value();
        processEventsUntil([&] { return !model.isRunning(); });
    }
};

// A repository with a committed file and a two-file uncommitted change, its review model, and a toolbar.
struct ToolbarWorld {
    // The order of the members matters. The repository comes first so that it outlives the rig,
    // whose destructor waits for service calls that may still read it, and the toolbar comes last
    // so that it goes before the models it is bound to.
    GitSandbox sandbox;
    std::string path = sandbox.makeRepository("app").path;
    ReviewRig rig;
    ObservableDefaults defaults{rig.defaults};
    std::unique_ptr<ReviewModel> model;
    HeldReview localReview;
    // These counters and the list of links record what the toolbar asks of its screen; the actions
    // do nothing else.
    int clearedOverrides = 0;
    int collapseToggles = 0;
    int sheetsShown = 0;
    std::vector<QUrl> opened;
    std::unique_ptr<ReviewToolbar> toolbar;

    // Without feedback operations the toolbar is given none; the tests that look at the feedback
    // control pass some in.
    explicit ToolbarWorld(std::optional<FeedbackControlOperations> feedback = std::nullopt) {
        // Leaves two diffs with known sizes. The last commit is one file with one added line. The
        // uncommitted change is two files with three added lines: a.c grows from one line to
        // three, and new.c is untracked with one.
        sandbox.commitFile(path, "src/a.c", "int a;\n", "Add a");
        writeFile(path + "/src/a.c", "int a;\nint b;\nint c;\n");
        writeFile(path + "/src/new.c", "int n;\n");
        model = rig.model(path);
        ReviewToolbar::Actions actions;
        // The closures capture this, so a ToolbarWorld must stay where it was built.
        actions.clearCollapseOverrides = [this] { ++clearedOverrides; };
        actions.toggleCollapsedAll = [this] { ++collapseToggles; };
        actions.showLocalReview = [this] { ++sheetsShown; };
        actions.openLink = [this](const QUrl& url) { opened.push_back(url); };
        toolbar = std::make_unique<ReviewToolbar>(defaults, std::move(feedback), std::move(actions));
        toolbar->bind(worktree(), model.get(), &localReview.model);
        toolbar->resize(640, 40);
        toolbar->show();
    }

    // Builds a new value on each call, so a test can change the path or the host flag and bind the
    // result as another worktree. Both paths are the same because this is the repository's own
    // checkout.
    Worktree worktree() const {
        Worktree made;
        made.path = path;
        made.repositoryPath = path;
        made.repositoryName = "app";
        made.branch = "main";
        return made;
    }
};

} // namespace

TEST(ReviewToolbarTest, EnabledStatesFollowScopeBusyAndUpstream) {
    struct Case {
        ReviewScope scope;
        bool busy;
        bool hasUpstream;
    };
    // Every combination of scope, run state and upstream, which gives four cases for each scope.
    std::vector<Case> cases;
    for (auto scope : ReviewToolbar::scopes)
        for (bool busy : {false, true})
            for (bool upstream : {false, true})
                cases.push_back({scope, busy, upstream});

    ToolbarWorld world;
    // A second review that is never started. Binding the toolbar to one or the other switches
    // between busy and idle without starting and ending a run for each case.
    HeldReview idle;
    world.localReview.start();
    for (const auto& test : cases) {
        SCOPED_TRACE(storageName(test.scope) + (test.busy ? " busy" : " idle") +
                     (test.hasUpstream ? " upstream" : " no upstream"));
        world.model->setScope(test.scope);
        world.model->setHasUpstream(test.hasUpstream);
        world.toolbar->bind(world.worktree(), world.model.get(),
                            test.busy ? &world.localReview.model : &idle.model);

        for (auto scope : ReviewToolbar::scopes) {
            auto* button = world.toolbar->scopeButton(scope);
            // The remembered scope shows as on even while its button cannot be pressed.
            EXPECT_EQ(button->isOn(), scope == test.scope) << storageName(scope);
            // A run disables every scope button; a missing upstream disables only the upstream
            // one. With the upstream scope remembered, no run and no upstream, that button is on
            // but unusable while the others can be pressed.
            const bool usable = !test.busy && (scope != ReviewScope::upstream || test.hasUpstream);
            EXPECT_EQ(button->isEnabled(), usable) << storageName(scope);
            // Opacity is checked along with the enabled state, so a button that is disabled but
            // drawn at full strength would fail.
            EXPECT_DOUBLE_EQ(button->drawnOpacity(), usable ? 1.0 : 0.4) << storageName(scope);
        }
        // These three depend on the run alone, not on the upstream.
        EXPECT_EQ(world.toolbar->collapseToggle()->isEnabled(), !test.busy);
        EXPECT_EQ(world.toolbar->whitespaceToggle()->isEnabled(), !test.busy);
        EXPECT_EQ(world.toolbar->refreshButton()->isEnabled(), !test.busy);
        // The counts stay readable while a review runs.
        EXPECT_TRUE(world.toolbar->fileCount()->isEnabled());
        EXPECT_TRUE(world.toolbar->lineCounts()->isEnabled());
    }
    world.localReview.finish();
}

// Nothing is bound again here, unlike in the test above, so the toolbar has to follow the start
// and end of the run through the model's own signals.
TEST(ReviewToolbarTest, TheGroupsComeBackWhenTheRunEnds) {
    ToolbarWorld world;
    world.model->setHasUpstream(true);
    world.localReview.start();
    EXPECT_FALSE(world.toolbar->scopeGroup()->isEnabled());
    EXPECT_FALSE(world.toolbar->refreshHost()->isEnabled());
    world.localReview.finish();
    EXPECT_TRUE(world.toolbar->scopeGroup()->isEnabled());
    EXPECT_TRUE(world.toolbar->displayGroup()->isEnabled());
    EXPECT_TRUE(world.toolbar->refreshButton()->isEnabled());
}

TEST(ReviewToolbarTest, AScopeButtonChangesTheScopeLeavesTheCommitAndReloads) {
    ToolbarWorld world;
    // Both are set first so that there is something to clear: a scope press leaves the chosen
    // commit, and the files excluded from committing go with it.
    world.model->setCommitTarget(world.sandbox.head(world.path));
    world.model->setExcludedFromCommit({"src/a.c"});
    const auto before = world.model->reloadGeneration();

    QTest::mouseClick(world.toolbar->scopeButton(ReviewScope::uncommitted), Qt::LeftButton);
    EXPECT_EQ(world.model->scope(), ReviewScope::uncommitted);
    EXPECT_EQ(world.model->commitTarget(), std::nullopt);
    EXPECT_TRUE(world.model->excludedFromCommit().empty());
    EXPECT_EQ(world.clearedOverrides, 1);
    // The scope is read back from the settings store under this worktree's path, which shows that
    // it was remembered and not just set on the model.
    EXPECT_EQ(ReviewModel::rememberedScope(world.path, world.rig.defaults), ReviewScope::uncommitted);
    // The press only starts the reload, so events are processed until the two changed files have
    // arrived.
    ASSERT_TRUE(processEventsUntil([&] { return world.model->files().size() == 2; }));
    EXPECT_TRUE(world.toolbar->scopeButton(ReviewScope::uncommitted)->isOn());
    EXPECT_FALSE(world.toolbar->scopeButton(ReviewScope::lastCommit)->isOn());

    // Pressing the scope already shown reloads it: a file written since shows up.
    writeFile(world.path + "/src/third.c", "int t;\n");
    const auto reloads = world.model->reloadGeneration();
    // Compared with "greater than" and not with "plus one", so the press may raise the counter
    // more than once.
    EXPECT_GT(reloads, before);
    QTest::mouseClick(world.toolbar->scopeButton(ReviewScope::uncommitted), Qt::LeftButton);
    // Even a press that leaves the scope as it was clears the collapse overrides.
    EXPECT_EQ(world.clearedOverrides, 2);
    ASSERT_TRUE(processEventsUntil([&] { return world.model->files().size() == 3; }));

    // The last commit holds one file.
    QTest::mouseClick(world.toolbar->scopeButton(ReviewScope::lastCommit), Qt::LeftButton);
    // The size is tested first, so paths(...)[0] is not reached while the list is still empty. The
    // path then confirms that the one file is the committed one.
    ASSERT_TRUE(processEventsUntil(
        [&] { return world.model->files().size() == 1 && paths(world.model->files())[0] == "src/a.c"; }));
}

// A scope press drops a commit target, as the test before this one shows, but keeps a stack
// target.
TEST(ReviewToolbarTest, AScopeButtonKeepsTheStackEntry) {
    ToolbarWorld world;
    world.model->setStackTarget(ReviewModel::StackTarget{"main", "topic"});
    world.toolbar->pressScope(ReviewScope::branch);
    EXPECT_EQ(world.model->stackTarget(), (ReviewModel::StackTarget{"main", "topic"}));
    EXPECT_EQ(world.model->scope(), ReviewScope::branch);
}

TEST(ReviewToolbarTest, CountsFollowTheFiles) {
    ToolbarWorld world;
    // Nothing has been loaded yet, so the count starts at zero.
    EXPECT_EQ(world.toolbar->fileCount()->text(), QStringLiteral("0 files"));
    EXPECT_EQ(world.toolbar->fileCount()->toolTip(), QStringLiteral("How many files the diff touches"));
    world.toolbar->pressScope(ReviewScope::uncommitted);
    ASSERT_TRUE(processEventsUntil([&] { return world.model->files().size() == 2; }));
    EXPECT_EQ(world.toolbar->fileCount()->text(), QStringLiteral("2 files"));
    // a.c gains two lines, new.c is one new line.
    EXPECT_EQ(world.toolbar->lineCounts()->additionsText(), QStringLiteral("+3"));
    // The sign is U+2212, the real minus, so comparing with a hyphen would fail.
    EXPECT_EQ(world.toolbar->lineCounts()->deletionsText(), QStringLiteral("\u22120"));

    world.toolbar->pressScope(ReviewScope::lastCommit);
    ASSERT_TRUE(processEventsUntil([&] { return world.model->files().size() == 1; }));
    // One file takes the singular form.
    EXPECT_EQ(world.toolbar->fileCount()->text(), QStringLiteral("1 file"));
    EXPECT_EQ(world.toolbar->lineCounts()->additionsText(), QStringLiteral("+1"));
}

TEST(ReviewToolbarTest, DisplayTogglesShowTheirStateAndAct) {
    ToolbarWorld world;
    auto* collapse = world.toolbar->collapseToggle();
    EXPECT_EQ(collapse->symbol(), "eye.slash");
    EXPECT_EQ(collapse->help(), QStringLiteral("Collapse every file to its name"));
    // The click only calls the action. The toolbar is told the new state through setCollapsedAll,
    // which the test does here in the screen's place.
    QTest::mouseClick(collapse, Qt::LeftButton);
    EXPECT_EQ(world.collapseToggles, 1);
    world.toolbar->setCollapsedAll(true);
    EXPECT_EQ(collapse->symbol(), "eye");
    EXPECT_EQ(collapse->help(),
              QStringLiteral("Expand every file (generated files stay behind their carets)"));
    EXPECT_FALSE(collapse->isOn()) << "the collapse toggle never shows as on";

    auto* whitespace = world.toolbar->whitespaceToggle();
    EXPECT_FALSE(whitespace->isOn());
    EXPECT_EQ(whitespace->accessibleName(), QStringLiteral("Hide whitespace-only changes from the diff"));
    const auto reloads = world.model->reloadGeneration();
    QTest::mouseClick(whitespace, Qt::LeftButton);
    EXPECT_TRUE(world.model->hidesWhitespace());
    EXPECT_TRUE(whitespace->isOn());
    EXPECT_TRUE(whitespace->isChecked()) << "read as selected";
    EXPECT_EQ(whitespace->toolTip(),
              QStringLiteral("Whitespace-only changes are hidden; click to show them"));
    // Hiding whitespace changes what the diff contains, so a click has to start a reload and not
    // just alter the button.
    EXPECT_GT(world.model->reloadGeneration(), reloads);
    QTest::mouseClick(whitespace, Qt::LeftButton);
    EXPECT_FALSE(world.model->hidesWhitespace());
    EXPECT_FALSE(whitespace->isChecked());
}

TEST(ReviewToolbarTest, RefreshReloadsTheDiff) {
    ToolbarWorld world;
    // The scope is set on the model directly, with no scope button pressed, so the refresh click
    // is the only toolbar action leading to the two files.
    world.model->setScope(ReviewScope::uncommitted);
    EXPECT_EQ(world.toolbar->refreshButton()->toolTip(), QStringLiteral("Reload the diff from git"));
    QTest::mouseClick(world.toolbar->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return world.model->files().size() == 2; }));
    // Waited for separately, because the files may arrive before the button can be pressed again.
    ASSERT_TRUE(processEventsUntil([&] { return world.toolbar->refreshButton()->isEnabled(); }));
}

TEST(ReviewToolbarTest, AReviewRequestTakesADifferentReviewerThenOpensTheSheet) {
    ToolbarWorld world;
    std::vector<LocalReviewModel::Field> changes;
    QObject::connect(&world.localReview.model, &LocalReviewModel::changed,
                     [&](LocalReviewModel::Field field) { changes.push_back(field); });
    // Asking for the reviewer already in place emits no change, yet the sheet still opens.
    world.toolbar->requestReview(AgentKind::codexCLI); // already the reviewer
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(world.sheetsShown, 1);
    world.toolbar->requestReview(AgentKind::claudeCode);
    EXPECT_EQ(world.localReview.model.reviewer(), AgentKind::claudeCode);
    EXPECT_EQ(world.sheetsShown, 2);
}

TEST(ReviewToolbarTest, TheFeedbackControlGetsTheScreensInputs) {
    // Declared before the world so that it outlives the toolbar that was given its operations.
    FeedbackControlRig feedback;
    ToolbarWorld world(feedback.operations());
    // The same pointer is kept through the run, the stack entry and the host directory below, so
    // these checks also show that the control is updated in place and not rebuilt.
    auto* control = world.toolbar->feedbackControl();
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->inputs().localOnly);
    EXPECT_EQ(control->inputs().worktreePath, world.path);
    EXPECT_EQ(control->inputs().loopUnavailableReason, std::nullopt);
    EXPECT_TRUE(control->isEnabled());

    // The control learns of a run and stays usable.
    world.localReview.start();
    // The scope and display groups are disabled by a run, but this control is only told about it
    // through its inputs.
    EXPECT_TRUE(control->inputs().reviewIsBusy);
    EXPECT_TRUE(control->isEnabled());
    world.localReview.finish();
    EXPECT_FALSE(control->inputs().reviewIsBusy);

    // A stack entry other than the checked-out branch is read-only.
    world.model->setStackTarget(ReviewModel::StackTarget{"main", "topic"});
    // The bound worktree is on main while the stack entry's branch is topic. The read-only state
    // is asserted first because the reason checked next rests on it.
    ASSERT_TRUE(world.model->isReadOnly());
    EXPECT_EQ(control->inputs().loopUnavailableReason, "Select the checked-out branch to start a loop.");

    // The control's review request reaches the screen.
    control->inputs().onReview(AgentKind::claudeCode);
    EXPECT_EQ(world.sheetsShown, 1);

    // A link clicked in one of its findings goes to the screen's opener.
    ASSERT_TRUE(control->inputs().openLink);
    control->inputs().openLink(QUrl("https://docs.invalid/page"));
    EXPECT_EQ(world.opened, std::vector<QUrl>{QUrl("https://docs.invalid/page")});

    // Unavailable repository, then a host directory: disabled.
    world.model->setIsRepositoryAvailable(false);
    EXPECT_FALSE(control->isEnabled());
    world.model->setIsRepositoryAvailable(true);
    EXPECT_TRUE(control->isEnabled());
    // Only the host flag differs from the bound worktree. The path is the same, so the control is
    // kept and merely disabled.
    auto host = world.worktree();
    host.isHostDirectory = true;
    world.toolbar->bind(host, world.model.get(), &world.localReview.model);
    EXPECT_EQ(world.toolbar->feedbackControl(), control) << "the same worktree keeps its control";
    EXPECT_FALSE(control->isEnabled());

    // Another worktree gets a fresh control.
    auto other = world.worktree();
    // The path is what tells worktrees apart here, so changing it is enough to get a new control.
    // The old pointer is not used after the bind.
    other.path = world.path + "-other";
    world.toolbar->bind(other, world.model.get(), &world.localReview.model);
    ASSERT_NE(world.toolbar->feedbackControl(), nullptr);
    EXPECT_EQ(world.toolbar->feedbackControl()->inputs().worktreePath, other.path);
}

TEST(ReviewToolbarTest, PicturesShowTheOnButtonInTheAccentAndTheRunDimmed) {
    FeedbackControlRig feedback;
    ToolbarWorld world(feedback.operations());
    world.model->setScope(ReviewScope::uncommitted);
    world.toolbar->pressScope(ReviewScope::uncommitted);
    // The picture is taken only once the files are in, so the load does not change the toolbar
    // between the two snapshots.
    ASSERT_TRUE(processEventsUntil([&] { return world.model->files().size() == 2; }));
    auto* toolbar = world.toolbar.get();
    // Both colours come from the toolbar's own palette, so the distances do not depend on the
    // theme the test runs under.
    const QColor background = toolbar->palette().color(QPalette::Window);
    const QColor accent = toolbar->palette().color(QPalette::Highlight);
    // How near the button's strongest ink comes to the accent, against the window: 0 is the accent itself.
    auto accentDistance = [&](const QImage& picture, ReviewScope scope) {
        // Three pixels are cut from each side, which keeps the button's edge out of the search for
        // its strongest ink.
        const auto area = areaIn(*toolbar->scopeButton(scope), *toolbar).adjusted(3, 3, -3, -3);
        return colourDistance(strongestInk(picture, area, background), accent);
    };

    auto idle = snapshot(*toolbar, QStringLiteral("ReviewToolbarIdle"));
    // The limits of 30 and 70 leave a gap, so a colour halfway between accent and secondary passes
    // neither check.
    EXPECT_LT(accentDistance(idle, ReviewScope::uncommitted), 30) << "the shown scope is drawn in the accent";
    EXPECT_GT(accentDistance(idle, ReviewScope::lastCommit), 70) << "the others in the secondary colour";

    world.localReview.start();
    auto running = snapshot(*toolbar, QStringLiteral("ReviewToolbarRunning"));
    // Dimmed to 0.4, the on button's ink fades towards the window.
    EXPECT_GT(accentDistance(running, ReviewScope::uncommitted),
              accentDistance(idle, ReviewScope::uncommitted) + 40);
    world.localReview.finish();
}
