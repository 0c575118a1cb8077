// The launch pipeline with launch operations of the tests' own making, on the real session service
// over real git: placeholder rows, each launch's narration and failure under its own row path, the
// bounded re-reading on a hand-moved clock and the final selection.

#include "CorvantaUI/Status/LaunchProgressView.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeatureTests/Launch/LaunchRig.h"

#include <QLabel>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::Latch;
using testing::processEventsUntil;

// A launch operation returns this name, and the pipeline then looks for it in the listings. It
// must match the name given to `listed`, or the launch ends as one never listed.
const std::string sessionName = "corvanta--app--dark--claude";
// Has more than the prompt filled in, so that comparing a failure's draft with it also covers the
// options and the last field.
const LaunchDraft draft{"Add a dark mode toggle to settings",
                        PromptSource::prompt,
                        AgentKind::claudeCode,
                        AgentLaunchOptions{"opus", "high"},
                        std::nullopt,
                        std::nullopt,
                        "main"};

struct LaunchPipeline : ::testing::Test, testing::LaunchRig {
    // A new worktree with its session, as a real launch leaves it.
    std::string makeSessionWorktree(const std::string& branch, const std::string& name,
                                    int afterReadings = 0) {
        // The branch name serves as the folder name too, so each call in one test needs a new one.
        auto path = rig.addWorktree(app, branch, branch);
        // `afterReadings` is the number of readings that still miss the session: with 0 the first
        // reading lists it, with 3 the fourth.
        listed->list(path, name, afterReadings);
        return path;
    }
    // Starts a launch that gets a placeholder row; the empty fourth argument says that it does not
    // go into an existing worktree. The returned task has to be driven to its end by the caller,
    // and what the operation captures by reference must live until then.
    QCoro::Task<std::optional<LaunchFailure>> launch(DashboardModel::LaunchOperation operation,
                                                     const std::string& placeholder = "add_a_dark_mode") {
        return model->run(draft, app, placeholder, std::nullopt, std::move(operation));
    }
};

TEST_F(LaunchPipeline, AListedSessionEndsWithItsRowSelectedAndThePlaceholderGone) {
    // Counts are compared with this starting value, because the rig has already made readings of
    // its own by now.
    auto readings = rig.gate->count();
    std::string newPath;
    Latch started;
    Latch release;
    // The operation runs off the test's thread: it blocks in wait() while the test goes on
    // processing events. `newPath` is written there and read here only after drive() has returned.
    auto task = launch([&](const SessionService& service) {
        service.progress("Creating the worktree");
        started.wait();
        release.wait();
        newPath = makeSessionWorktree("dark", sessionName);
        return sessionName;
    });
    // From the first moment: a dimmed, selected placeholder right below the group's first row.
    ASSERT_TRUE(processEventsUntil([&] { return started.reached(); }));
    // Can be opened at once, since `release` still holds the operation back. The checks that
    // follow therefore see a launch under way, before its worktree exists.
    started.open();
    auto pending = placeholders(app);
    ASSERT_EQ(pending.size(), 1u);
    auto placeholderPath = pending[0].worktree.path;
    // The placeholder stands between the repository's own row and the worktree that was there
    // before.
    EXPECT_EQ(paths(app), (std::vector<std::string>{app.path, placeholderPath, topic}));
    EXPECT_TRUE(placeholderPath.starts_with(app.path + "/.pending/add_a_dark_mode-"));
    // The path ends in a UUID, so launches with the same placeholder name still get separate rows,
    // narrations and failures. What is left after the prefix "<app>/.pending/add_a_dark_mode-"
    // must be that UUID and nothing more.
    EXPECT_TRUE(isUuid(placeholderPath.substr((app.path + "/.pending/add_a_dark_mode-").size())));
    EXPECT_EQ(pending[0].worktree.branch, "add_a_dark_mode");
    EXPECT_EQ(pending[0].worktree.repositoryName, "app");
    EXPECT_FALSE(pending[0].session);
    // Nothing is being deleted here: the set also holds placeholders of running launches, which is
    // what dims their rows.
    EXPECT_TRUE(model->deletingPaths().contains(placeholderPath));
    ASSERT_TRUE(model->selection());
    EXPECT_EQ(model->selection()->worktree.path, placeholderPath);
    EXPECT_EQ(model->launchProgresses().count(placeholderPath), 1u);

    release.open();
    auto failure = drive(std::move(task));
    EXPECT_FALSE(failure);
    // The model has dropped this launch's progress by now, as checked below. The steps can still
    // be read because the rig keeps the narrations it has seen.
    EXPECT_EQ(steps(placeholderPath), (std::vector<std::string>{
                                          "Starting",
                                          "Creating the worktree",
                                          "Waiting for quolt to see the agent settle",
                                          "Reading every worktree and session again to list it",
                                          "Listed; opening the pane of `" + sessionName + "`",
                                      }));
    EXPECT_EQ(rig.gate->count(), readings + 1) << "listed at the first reading";
    // A pause follows only a reading that missed the session, so a hit at the first reading leaves
    // the clock untouched.
    EXPECT_TRUE(rig.sleeps.empty());
    ASSERT_TRUE(model->selection());
    EXPECT_EQ(model->selection()->worktree.path, newPath);
    EXPECT_TRUE(placeholders(app).empty());
    EXPECT_TRUE(model->deletingPaths().empty());
    EXPECT_TRUE(model->launchProgresses().empty());
    EXPECT_TRUE(model->launchFailures().empty());
    EXPECT_TRUE(rig.errors.entries().empty());
}

TEST_F(LaunchPipeline, ASessionListedLaterIsReadForEveryHalfSecond) {
    auto readings = rig.gate->count();
    std::string newPath;
    auto failure = drive(launch([&](const SessionService&) {
        // Readings one to three miss the session and the fourth lists it, which gives four
        // readings with three pauses of 0.5 between them.
        newPath = makeSessionWorktree("dark", sessionName, 3);
        return sessionName;
    }));
    EXPECT_FALSE(failure);
    EXPECT_EQ(rig.gate->count(), readings + 4);
    EXPECT_EQ(rig.sleeps, (std::vector<double>{0.5, 0.5, 0.5}));
    // This test never looked at the placeholder while it existed, so its path is taken from the
    // one narration recorded.
    ASSERT_EQ(narrations.size(), 1u);
    // The line about reading again stands once although three readings missed: it is narrated at
    // the first miss and not repeated.
    EXPECT_EQ(steps(narrations.begin()->first),
              (std::vector<std::string>{"Starting", "Waiting for quolt to see the agent settle",
                                        "Reading every worktree and session again to list it",
                                        "Not listed yet; reading again every half second",
                                        "Listed; opening the pane of `" + sessionName + "`"}));
    EXPECT_EQ(model->selection()->worktree.path, newPath);
}

TEST_F(LaunchPipeline, ASessionNeverListedEndsAfterTwentyReadingsWithThePlaceholderRemoved) {
    auto readings = rig.gate->count();
    // The operation returns a name but lists no session for it, so no reading can find it and only
    // the bound on readings ends the launch.
    auto failure = drive(launch([](const SessionService&) { return sessionName; }));
    EXPECT_FALSE(failure) << "not being listed is no failure";
    EXPECT_EQ(rig.gate->count(), readings + 20);
    // Twenty pauses of 0.5 make ten seconds on the hand-moved clock, not in real time.
    EXPECT_EQ(rig.sleeps, std::vector<double>(20, 0.5)) << "the pause after the last reading happens too";
    ASSERT_EQ(narrations.size(), 1u);
    auto placeholderPath = narrations.begin()->first;
    auto narration = steps(placeholderPath);
    ASSERT_FALSE(narration.empty());
    EXPECT_EQ(narration.back(), "`" + sessionName + "` never appeared in a listing; select it by hand");
    EXPECT_EQ(
        std::count(narration.begin(), narration.end(), "Not listed yet; reading again every half second"), 1);
    EXPECT_TRUE(placeholders(app).empty());
    // Giving up removes the row just as success does; the last narrated step is what tells the
    // user to select the session by hand.
    EXPECT_EQ(paths(app), (std::vector<std::string>{app.path, topic}));
    EXPECT_TRUE(model->deletingPaths().empty());
    EXPECT_TRUE(model->launchProgresses().empty());
}

// A file watcher that runs but watches a folder of its own, so it reports none of the launch's
// changes: the repository's git is then only read again once its minimum age has passed.
struct WatcherThatMissesTheLaunch {
    // Shared, because the observer keeps its own copy of the pointer, and atomic, so that the
    // observer may set it on another thread than the one the test reads it on.
    std::shared_ptr<std::atomic<bool>> watching = std::make_shared<std::atomic<bool>>(false);

    DashboardEnvironment::MakeWatcher makeWatcher() const {
        return [watching = watching](const SessionService& service) {
            // A sibling of the repositories folder: changes inside the repositories are not
            // changes in here. The folder is created first so that there is something to watch.
            auto elsewhere =
                std::filesystem::path(service.repositoriesDirectory()).parent_path() / "elsewhere";
            std::filesystem::create_directories(elsewhere);
            // The options, observer included, must be complete before the watcher is constructed,
            // so the observer cannot capture the watcher directly. It reads it through this shared
            // cell, filled in right after construction; until then the cell is null and `watching`
            // stays false.
            auto made = std::make_shared<WorkspaceWatcher*>(nullptr);
            WorkspaceWatcher::Options options;
            options.observer = [watching, made] { *watching = *made && (*made)->isWatching(); };
            auto watcher =
                std::make_unique<WorkspaceWatcher>(std::vector<std::string>{elsewhere.string()}, options);
            *made = watcher.get();
            return watcher;
        };
    }
};

// The order of the bases matters. They are constructed from left to right, and the rig's
// constructor argument comes from makeWatcher(), which copies `watching`. With the rig first, that
// member would be read before it exists.
struct LaunchPipelineUnreported : ::testing::Test, WatcherThatMissesTheLaunch, testing::LaunchRig {
    LaunchPipelineUnreported() : LaunchRig({}, makeWatcher()) {}
};

TEST_F(LaunchPipelineUnreported, TheNewWorktreeIsListedAtTheFirstReadingWithoutTheWatcher) {
    // Until the watcher runs, the model is not yet in the state this test is about, where a
    // running watcher stays silent about the launch.
    ASSERT_TRUE(processEventsUntil([&] { return watching->load(); }));
    std::string newPath;
    Latch started;
    Latch release;
    auto task = model->run(draft, app, "add_a_dark_mode", std::nullopt, [&](const SessionService&) {
        started.wait();
        release.wait();
        newPath = rig.addWorktree(app, "dark", "dark");
        listed->list(newPath, sessionName);
        return sessionName;
    });
    // A reading while the launch runs, before its worktree exists, as the refresh loop makes: it takes
    // the git read the selected placeholder asked for.
    ASSERT_TRUE(processEventsUntil([&] { return started.reached(); }));
    started.open();
    testing::await(model->refresh(std::nullopt, true));
    // Counted after the refresh above, so the difference checked below covers the launch's own
    // readings alone.
    auto readings = rig.gate->count();
    release.open();
    auto failure = drive(std::move(task));
    EXPECT_FALSE(failure);
    // The worktree was made after the last git read and no watcher reported it. One reading is
    // enough only if the launch itself causes git to be read afresh; relying on the earlier read
    // would take more.
    EXPECT_EQ(rig.gate->count(), readings + 1);
    ASSERT_TRUE(model->selection());
    EXPECT_EQ(model->selection()->worktree.path, newPath);
    ASSERT_EQ(narrations.size(), 1u);
    EXPECT_EQ(steps(narrations.begin()->first).back(), "Listed; opening the pane of `" + sessionName + "`");
}

TEST_F(LaunchPipeline, TheNewRowIsNotSelectedWhenTheUserMovedOnMeanwhile) {
    struct Case {
        const char* name;
        std::function<void(DashboardModel&, const std::string& topic)> meanwhile;
    };
    // Each case is a different way for the user to leave the placeholder while the launch runs.
    // All three must keep the launch from taking the selection when it ends.
    const std::vector<Case> cases{
        {"another row selected",
         [](DashboardModel& model, const std::string& topic) {
             for (const auto& group : model.groups())
                 for (const auto& item : group.items)
                     if (item.worktree.path == topic)
                         model.setSelection(item);
         }},
        {"new-session pane opened",
         [](DashboardModel& model, const std::string&) { model.setShowsNewSession(true); }},
        {"repository finder opened",
         [](DashboardModel& model, const std::string&) { model.setShowsRepositoryFinder(true); }},
    };
    int index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto before = model->selection();
        // The number is used here and raised only in the next line, so both names share it: the
        // first round has "corvanta--app--case0--claude" on branch "case0". Worktrees of earlier
        // rounds stay in the repository, so the names may not repeat.
        auto name = "corvanta--app--case" + std::to_string(index) + "--claude";
        auto branch = "case" + std::to_string(index++);
        Latch release;
        auto task = launch([&](const SessionService&) {
            release.wait();
            makeSessionWorktree(branch, name);
            return name;
        });
        // The launch is now held inside its operation, so the user's move surely falls between its
        // start and its end.
        ASSERT_TRUE(processEventsUntil([&] { return release.reached(); }));
        test.meanwhile(*model, topic);
        // Taken after the move and before the launch may end. Opening a pane may leave no row
        // selected, so the checks below compare whether there is a selection before they compare
        // its path.
        auto chosen = model->selection();
        release.open();
        EXPECT_FALSE(drive(std::move(task)));
        auto selected = model->selection();
        EXPECT_EQ(selected.has_value(), chosen.has_value());
        if (selected && chosen) {
            EXPECT_EQ(selected->worktree.path, chosen->worktree.path);
        }
        // The launch must not claim to open a pane that it did not open, so the closing step is
        // checked along with the selection.
        for (const auto& [path, progress] : narrations)
            for (const auto& step : progress->steps())
                EXPECT_FALSE(step.text.starts_with("Listed; opening the pane"));
        // The next round looks through every narration held, so this round's must go. Closing both
        // panes lets the next launch start without a move already made.
        narrations.clear();
        model->setShowsNewSession(false);
        model->setShowsRepositoryFinder(false);
    }
}

TEST_F(LaunchPipeline, AFailureKeepsItsPlaceholderUndimmedWithTheMessageAndTheDraft) {
    Latch release;
    // The return type is spelled out because the body only throws: it would otherwise be deduced
    // as void, which does not fit an operation that returns a name.
    auto task = launch([&](const SessionService& service) -> std::string {
        service.progress("Creating the worktree");
        release.wait();
        throw SessionServiceError("`nope` no longer exists; choose another base branch.");
    });
    ASSERT_TRUE(processEventsUntil([&] { return release.reached(); }));
    // Kept now, since the row is about to vanish from the model and the failure must come back
    // under the same path.
    auto placeholderPath = placeholders(app).at(0).worktree.path;
    // A new worktree listed meanwhile makes a reading drop the placeholder; the failure brings it back.
    rig.addWorktree(app, "elsewhere", "elsewhere");
    testing::await(model->refresh(app.path, true));
    ASSERT_TRUE(placeholders(app).empty());

    release.open();
    auto failure = drive(std::move(task));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "`nope` no longer exists; choose another base branch.");
    EXPECT_EQ(failure->draft, draft);
    // Compares the whole map, so the failure is recorded once, under the placeholder's path, and
    // equals the one the task returned.
    EXPECT_EQ(model->launchFailures(), (std::map<std::string, LaunchFailure>{{placeholderPath, *failure}}));
    ASSERT_EQ(placeholders(app).size(), 1u);
    // The row is put back in its old place, directly below the group's first row.
    EXPECT_EQ(paths(app).at(1), placeholderPath);
    EXPECT_FALSE(model->deletingPaths().contains(placeholderPath)) << "drawn normally, selectable";
    EXPECT_TRUE(model->launchProgresses().empty());
    EXPECT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_EQ(rig.errors.entries().back().message, failure->message);
    EXPECT_TRUE(rig.sleeps.empty()) << "no waiting or re-reading after a failure";

    // A later reading keeps the failed placeholder.
    testing::await(model->refresh(app.path, true));
    EXPECT_EQ(placeholders(app).size(), 1u);
}

// A repository cloned by hand has an origin nobody recorded: its remotes are not fetched, and the launch
// says so and why in its narration while it runs and, at once, in the messages.
TEST_F(LaunchPipeline, ALaunchOnAnUnrecordedCloneSaysTheRemotesWereNotFetchedAndWhy) {
    // The remote is real and takes the push, so fetching would be possible. What is missing is a
    // record of the origin on Corvanta's side.
    auto remote = rig.sandbox.makeBareRemote("remote.git");
    rig.sandbox.git(app.path, {"remote", "add", "origin", remote});
    rig.sandbox.git(app.path, {"push", "-q", "-u", "origin", "main"});
    Latch created;
    Latch release;
    auto task = launch([&](const SessionService& service) {
        // Calls the service's own method, unlike the other tests' operations, because the step
        // under test is narrated while it creates the worktree.
        auto path = service.createWorktreePath(app, "dark", std::nullopt);
        // Reached only when the worktree exists, so by the time the test reads the steps, those
        // from creating it have been narrated.
        created.wait();
        release.wait();
        listed->list(path, sessionName);
        return sessionName;
    });
    ASSERT_TRUE(processEventsUntil([&] { return created.reached(); }));
    created.open();
    auto placeholderPath = placeholders(app).at(0).worktree.path;
    // The words before the repository's path, which no path however long pushes out of the row's label.
    const std::string opening =
        std::string(WorktreeCreation::notFetchedStep) + "Corvanta has no recorded origin for";
    const std::string why = opening + " `" + app.path + "`, so the worktree starts";
    // The local name hides the fixture's method of the same name, hence `this->` in its own
    // initialiser.
    auto steps = this->steps(placeholderPath);
    auto step = std::ranges::find_if(steps, [&](const auto& line) { return line.starts_with(why); });
    ASSERT_NE(step, steps.end()) << ::testing::PrintToString(steps);
    EXPECT_FALSE(
        std::ranges::any_of(steps, [](const auto& step) { return step == "Fetching repository remotes"; }));
    // The launch is still held by `release` here, so a message sent only at its end would be
    // missing and fail the check.
    ASSERT_EQ(rig.errors.entries().size(), 1u) << "in the messages before the launch ends";
    const auto& message = rig.errors.entries().front();
    EXPECT_TRUE(message.isError);
    // The messages keep the whole step, however long the path.
    EXPECT_EQ(message.message, "app: " + *step);
    EXPECT_NE(
        message.message.find("\"Record origin\u2026\" in the menu of the repository's header in the sidebar"),
        std::string::npos)
        << message.message;

    // The narration as the launch's row shows it while the launch runs.
    std::unique_ptr<LaunchProgressView> shown(LaunchProgressView::narration(
        QStringLiteral("Creating the worktree and starting the agent…"), narrations.at(placeholderPath)));
    shown->resize(640, 320);
    shown->show();
    auto texts = shown->stepTexts();
    ASSERT_TRUE(std::ranges::any_of(texts, [&](const QString& text) {
        return text.startsWith(QString::fromStdString(why));
    })) << texts.join(QLatin1Char('|')).toStdString();
    auto picture = testing::snapshot(*shown, QStringLiteral("launch-remotes-not-fetched"));
    std::vector<const QWidget*> drawn;
    // Matches on the accessible name, which starts with the plain words of the step, because the
    // label's text may hold escaped markup instead.
    for (auto* label : shown->findChildren<QLabel*>())
        if (label->accessibleName().startsWith(QString::fromStdString(why)))
            drawn.push_back(label);
    ASSERT_EQ(drawn.size(), 1u);
    // A step's label keeps at most three lines, so a long path may cut what follows it; the opening
    // words stand in the lines it keeps.
    auto* label = static_cast<const QLabel*>(drawn.front());
    // Measures the opening words alone, with the font, text format and word wrap of the label on
    // show. If they need two lines at its width and the label is three lines high, they fit; if
    // they needed more height than it has, part of them would be cut off.
    QLabel opened;
    opened.setFont(label->font());
    opened.setTextFormat(label->textFormat());
    opened.setWordWrap(true);
    opened.setText(QString::fromStdString(opening).toHtmlEscaped());
    EXPECT_LE(opened.heightForWidth(label->width()), label->height()) << "the opening words are shown";
    testing::expectDrawn(picture, *shown, drawn, "launch-remotes-not-fetched");

    release.open();
    auto failure = drive(std::move(task));
    // Remotes that were not fetched do not fail the launch; the worktree and session are made all
    // the same.
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_EQ(rig.errors.entries().size(), 1u) << "said once";
}

// Three launches overlap here: the first fails, the second succeeds, and the third fails in an
// existing worktree. Each has its own latch, so the test decides the order in which they end.
TEST_F(LaunchPipeline, SeveralLaunchesAtOnceKeepTheirOwnNarrationAndFailure) {
    Latch releaseFirst;
    Latch releaseSecond;
    Latch releaseThird;
    auto first = launch([&](const SessionService& service) -> std::string {
        service.progress("first: naming the branch");
        releaseFirst.wait();
        service.progress("first: creating the worktree");
        throw SessionServiceError("first failed");
    });
    auto second = launch([&](const SessionService& service) -> std::string {
        service.progress("second: naming the branch");
        releaseSecond.wait();
        makeSessionWorktree("second", "corvanta--app--second--codex");
        return "corvanta--app--second--codex";
    });
    // Into an existing worktree: no placeholder, narrated under the worktree's own path.
    auto third = model->run(draft, std::nullopt, std::nullopt, topic,
                            [&](const SessionService& service) -> std::string {
                                service.progress("third: in topic");
                                releaseThird.wait();
                                // Another exception type than the first launch throws, to show
                                // that a plain standard exception also becomes a failure carrying
                                // its text.
                                throw std::runtime_error("third failed");
                            });
    // True only while all three are blocked at the same moment. Operations run one after another
    // would never get here, as the first waits for a latch that is opened later.
    ASSERT_TRUE(processEventsUntil(
        [&] { return releaseFirst.reached() && releaseSecond.reached() && releaseThird.reached(); }));
    auto rows = placeholders(app);
    ASSERT_EQ(rows.size(), 2u) << "the same prompt twice gives two rows";
    // The later launch's row sits directly below the first row.
    auto secondPath = rows[0].worktree.path;
    auto firstPath = rows[1].worktree.path;
    EXPECT_NE(firstPath, secondPath);
    EXPECT_EQ(model->launchProgresses().size(), 3u);
    // Holds the two placeholders but not `topic`: a launch into an existing worktree leaves its
    // row undimmed.
    EXPECT_EQ(model->deletingPaths(), (std::set<std::string>{firstPath, secondPath}));
    EXPECT_EQ(steps(firstPath), (std::vector<std::string>{"Starting", "first: naming the branch"}));
    EXPECT_EQ(steps(secondPath), (std::vector<std::string>{"Starting", "second: naming the branch"}));
    EXPECT_EQ(steps(topic), (std::vector<std::string>{"Starting", "third: in topic"}));

    releaseFirst.open();
    // Waits for the model to record the failure instead of driving the task, since the other two
    // launches are still held and their entries are to be checked next.
    ASSERT_TRUE(processEventsUntil([&] { return model->launchFailures().contains(firstPath); }));
    EXPECT_EQ(model->launchProgresses().size(), 2u);
    EXPECT_TRUE(model->launchProgresses().contains(secondPath));
    releaseSecond.open();
    releaseThird.open();
    auto firstFailure = drive(std::move(first));
    auto secondFailure = drive(std::move(second));
    // The returned failure is dropped here; it is checked through the model, under the worktree's
    // path.
    drive(std::move(third));

    ASSERT_TRUE(firstFailure);
    EXPECT_EQ(firstFailure->message, "first failed");
    EXPECT_FALSE(secondFailure);
    EXPECT_EQ(model->launchFailures().size(), 2u);
    EXPECT_EQ(model->launchFailures().at(firstPath).message, "first failed");
    EXPECT_EQ(model->launchFailures().at(topic).message, "third failed");
    // The last step was narrated while the other launches were still running and must have landed
    // in this narration only.
    EXPECT_EQ(steps(firstPath), (std::vector<std::string>{"Starting", "first: naming the branch",
                                                          "first: creating the worktree"}));
    EXPECT_EQ(steps(secondPath).back(), "Listed; opening the pane of `corvanta--app--second--codex`");
    auto topicSteps = steps(topic);
    EXPECT_EQ(std::count(topicSteps.begin(), topicSteps.end(), "Starting"), 1);
    auto remaining = placeholders(app);
    ASSERT_EQ(remaining.size(), 1u) << "the succeeded launch removed its own row only";
    EXPECT_EQ(remaining[0].worktree.path, firstPath);
    EXPECT_TRUE(model->deletingPaths().empty());
    EXPECT_TRUE(model->launchProgresses().empty());
    // A failure in an existing worktree neither removes its row nor turns it into a placeholder.
    ASSERT_TRUE(row(topic));
    EXPECT_FALSE(row(topic)->isPlaceholder());
}

TEST_F(LaunchPipeline, ANewLaunchOnAFailedRowClearsItsFailureAsItStarts) {
    // Stands for a failure left by an earlier launch in this worktree; the next launch has to
    // clear it when it starts, not when it ends.
    model->setLaunchFailures({{topic, LaunchFailure{"old", draft}}});
    Latch release;
    auto task =
        model->run(draft, std::nullopt, std::nullopt, topic, [&](const SessionService&) -> std::string {
            release.wait();
            return "corvanta--app--topic--claude";
        });
    ASSERT_TRUE(processEventsUntil([&] { return release.reached(); }));
    // The operation is still waiting at this point, so the failure was cleared without knowing how
    // the new launch will turn out.
    EXPECT_TRUE(model->launchFailures().empty());
    EXPECT_TRUE(model->deletingPaths().empty()) << "an existing row is not dimmed";
    EXPECT_EQ(paths(app), (std::vector<std::string>{app.path, topic}));
    // Listed before the operation may return, so that the first reading after it already finds the
    // session.
    listed->list(topic, "corvanta--app--topic--claude");
    release.open();
    EXPECT_FALSE(drive(std::move(task)));
}

TEST_F(LaunchPipeline, ALaunchOutsideTheListedRepositoriesStillNarratesAndLaunches) {
    // The model has no group for this repository, so there is no place to insert a placeholder
    // row.
    Repository stray{"stray", rig.repositories + "/stray", std::nullopt};
    std::vector<std::vector<std::string>> before = testing::rowPaths(model->groups());
    bool ran = false;
    auto failure = drive(model->run(draft, stray, "stray_work", std::nullopt, [&](const SessionService&) {
        ran = true;
        return std::string("corvanta--stray--work--claude");
    }));
    // Nothing lists the returned session either, and as in the test of the session never listed,
    // that does not count as a failure.
    EXPECT_FALSE(failure);
    EXPECT_TRUE(ran);
    ASSERT_EQ(narrations.size(), 1u);
    // The narration still gets a path built like any placeholder's, here below the stray
    // repository's own folder.
    EXPECT_TRUE(narrations.begin()->first.starts_with(stray.path + "/.pending/stray_work-"));
    EXPECT_EQ(testing::rowPaths(model->groups()), before);
}

TEST_F(LaunchPipeline, ACancelledPauseEndsTheReReadingEarly) {
    auto readings = rig.gate->count();
    std::stop_source stop;
    bool done = false;
    auto progress = LaunchProgress::make();
    // The lambda object is a temporary that dies at the end of this statement while its coroutine
    // lives on, so it captures nothing. Parameters are kept in the coroutine: the progress and
    // token as copies, the model and `done` as references to objects that outlive it.
    auto runner = [](DashboardModel& model, std::shared_ptr<LaunchProgress> progress, std::stop_token token,
                     bool& done) -> QCoro::Task<> {
        // Never satisfied, so only the bound on readings or the stop token can end the re-reading.
        auto reading = model.refreshUntil(
            progress, [](const std::vector<WorktreeItem>&) { return false; }, token);
        co_await reading;
        done = true;
    }(*model, progress, stop.get_token(), done);
    // A pending timer means that the first reading has missed and its pause has begun; advancing
    // the clock earlier would end no pause.
    ASSERT_TRUE(processEventsUntil([&] { return rig.clock.pending() > 0; }));
    rig.clock.advanceAndDeliver(0.5);
    // The second entry shows that the second reading is over and the second pause has started. The
    // clock is not advanced again, so only the stop request can end that pause.
    ASSERT_TRUE(processEventsUntil([&] { return rig.sleeps.size() == 2; }));
    stop.request_stop();
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    // Two readings and no third: the stop ends the loop instead of merely cutting the pause short.
    EXPECT_EQ(rig.gate->count(), readings + 2);
    // The steps for reading and for reading again; stopping early adds no closing line saying that
    // the session never appeared.
    EXPECT_EQ(progress->steps().size(), 2u);
}

TEST_F(LaunchPipeline, ReReadingWithoutANarrationNarratesOnTheSharedOne) {
    // Makes "Resuming" step 0 of the shared narration. The re-reading appends to it and does not
    // start it over, so its own line is step 1.
    model->launchProgress()->begin("Resuming");
    // The condition holds at the first reading, so no pause is made and the task ends without the
    // clock being moved.
    testing::await(model->refreshUntil(nullptr, [](const std::vector<WorktreeItem>&) { return true; }));
    ASSERT_EQ(model->launchProgress()->steps().size(), 2u);
    EXPECT_EQ(model->launchProgress()->steps()[1].text,
              "Reading every worktree and session again to list it");
}

} // namespace
} // namespace corvanta
