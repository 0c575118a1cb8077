/*
 * Checks which pane the centre column shows for each state of a row, and how the window shares its
 * width between the sidebar, the centre and the utility pane. The first test puts tables of facts
 * through the choosing function alone. The others drive a real window through the dashboard's
 * setters, with rows made by hand and attach channels that record their command and start nothing.
 * A row is listed before it is selected, and a change to it is made by listing it again under the
 * same path. Plain members of the view need refreshDetail() before the column follows them.
 */
#include "AppTests/Support/AppRig.h"
#include "AppTests/Support/WindowPictures.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "CorvantaUI/Terminal/RetainedPane.h"
#include "DashboardFeature/Launch/AgentSessionForm.h"
#include "DashboardFeature/Launch/CreateSessionPane.h"
#include "DashboardFeature/Launch/LaunchFailureView.h"
#include "DashboardFeature/Launch/NewSessionPane.h"
#include "DashboardFeature/Launch/PromptEditor.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "Window/AgentTerminalView.h"
#include "Window/EmptyStateView.h"
#include "Window/MainWindow.h"
#include "Window/PaneDivider.h"
#include "Window/PrimaryColumn.h"
#include "Window/RootView.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

TEST(PrimaryPaneChoice, TheFirstCaseThatAppliesInOrder) {
    using P = PrimaryPane;
    // The facts go by position: host directory, placeholder, failure, resuming, awaited, session,
    // centre editor, main checkout, user starting, past conversations. Those left off at the end
    // of a row keep their default.
    struct Case {
        const char* what;
        PrimaryFacts facts;
        P expected;
    };
    // Each row holds the facts of several later cases too: the earlier one must win.
    const Case cases[] = {
        {"host directory over everything",
         {true, true, true, true, true, true, true, true, false, true},
         P::hostEditor},
        {"failed placeholder",
         {false, true, true, true, true, true, true, true, false, true},
         P::launchFailure},
        {"a failure on a real worktree is ignored",
         {false, false, true, false, false, true},
         P::agentTerminal},
        {"placeholder in progress", {false, true, false, true, true, true}, P::launchProgress},
        {"resuming even when listed or awaited", {false, false, false, true, true, true}, P::resuming},
        {"awaited even with a session", {false, false, false, false, true, true}, P::awaitingSession},
        {"live session", {false, false, false, false, false, true, true, true}, P::agentTerminal},
        {"centre editor",
         {false, false, false, false, false, false, true, true, false, true},
         P::centreEditor},
        {"main checkout",
         {false, false, false, false, false, false, false, true, false, true},
         P::repositoryConversations},
        {"main checkout where the user starts",
         {false, false, false, false, false, false, false, true, true, false},
         P::startForm},
        {"past conversations",
         {false, false, false, false, false, false, false, false, false, true},
         P::worktreeConversations},
        {"past conversations where the user starts",
         {false, false, false, false, false, false, false, false, true, true},
         P::startForm},
        {"nothing at all", {}, P::startForm},
    };
    // The failure on a real worktree has its third fact set but not the second, so the failure is
    // passed over and the sixth, the session, decides. Names are compared in place of enum values
    // so that a failed check prints readable text.
    for (const auto& c : cases)
        EXPECT_EQ(primaryPaneName(choosePrimaryPane(c.facts)), primaryPaneName(c.expected)) << c.what;
}

// Takes what the pane sends and never answers: the pane stays waiting for its first frame.
class QuietChannel : public TerminalChannel {
public:
    // The stream is dropped, so no output can ever reach the terminal through this channel.
    void start(Stream) override {}
    void send(const std::string&) override {}
    // The three questions are answered within the call itself: still running, and nothing in the
    // snapshot or the error text.
    void isRunning(std::function<void(bool)> answer) override { answer(true); }
    void launchChainSnapshot(std::function<void(std::string)> answer) override { answer(""); }
    void collectedErrorText(std::function<void(std::string)> answer) override { answer(""); }
    void stop() override {}
};

// A session without a pane ID is one whose pane is not known yet; an agent terminal shows it but
// does not attach.
AgentSession session(const std::string& name, std::optional<std::string> paneID) {
    AgentSession made;
    made.name = name;
    made.paneID = std::move(paneID);
    made.status = SessionStatus::running;
    return made;
}

// The window is built but not shown until a test calls open(). Tests that only need widths or the
// state before the first reading can do without it.
class DetailArea : public ::testing::Test {
protected:
    void SetUp() override {
        // The view belongs to the application, so this comes first. The channels are replaced
        // before any row is selected, and so before a terminal could ask for one.
        app = std::make_unique<CorvantaApp>(rig.environment);
        // Attach channels are recorded, never started: these tests look at which pane is chosen.
        view().agentTerminalServices.channels = [this](const std::vector<std::string>& words) {
            attached.push_back(words);
            return std::make_shared<QuietChannel>();
        };
    }
    void TearDown() override {
        if (opened) {
            window().close();
            // The window's tasks have to end before the fixture destroys the application they work
            // on.
            ASSERT_TRUE(processEventsUntil([&] { return *view().runningTasks() == 0; }));
        }
        // This runs whether or not a test opened the window.
        app->dependencies().hookInstallation().waitForFinished();
    }
    // The width matters to tests of the layout, as it decides how much room the utility pane gets.
    // The first reading is over on return, so rows listed afterwards are not mixed up with it.
    void open(int width = 1400) {
        window().resize(width, 800);
        window().show();
        opened = true;
        ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }));
    }
    MainWindow& window() { return app->mainWindow(); }
    RootView& view() { return window().rootView(); }
    DashboardModel& dashboard() { return *app->dependencies().dashboard; }
    UserDefaults& defaults() { return *app->dependencies().defaults; }
    // Replaces all groups with a single one, so a row left out of the items is no longer listed.
    void list(std::vector<WorktreeItem> items) {
        RepositoryGroup group;
        group.repository = Repository{"rocket", rocket, std::nullopt};
        group.items = std::move(items);
        dashboard().setGroups({group});
    }
    PrimaryColumn* shownColumn(const std::string& path) {
        return qobject_cast<PrimaryColumn*>(view().columns()->pane(path));
    }
    std::string shownPane(const std::string& path) {
        auto* column = shownColumn(path);
        return column && column->kind() ? primaryPaneName(*column->kind()) : "none";
    }

    // The row exists in memory only. Most tests give it a path that is not on disk; the
    // repository's own path makes it the main checkout.
    WorktreeItem row(const std::string& branch, const std::string& path) const {
        WorktreeItem item;
        item.worktree = Worktree{"rocket", rocket, branch, path, false};
        return item;
    }

    AppRig rig;
    // On disk, so that the dashboard's own passes keep the hand-listed group instead of dropping it
    // as a repository that went away.
    std::string rocket = [this] {
        // Members are initialised in the order they are declared, so the rig must stay above this
        // one, which reads its home.
        auto path = rig.home / "r/rocket";
        std::filesystem::create_directories(path);
        return path;
    }();
    // Declared after the rig, so it is destroyed first, while the environment it was built from
    // still exists.
    std::unique_ptr<CorvantaApp> app;
    bool opened = false;
    // The words of every attach command asked for, in order, with the latest at the back.
    std::vector<std::vector<std::string>> attached;
};

TEST_F(DetailArea, TheUnselectedColumnShowsTheReadingThenTheEmptyState) {
    // Looked up before open(), while the dashboard has not loaded and the reading is still shown.
    auto* unselected = view().unselectedColumn();
    auto* reading = unselected->findChild<LaunchProgressView*>(QStringLiteral("readingProgress"));
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->stepTexts(),
              QStringList{"Waiting on `git worktree list` for each repository and `quolt api snapshot`."});
    open();
    auto* empty = unselected->findChild<EmptyStateView*>(QStringLiteral("noWorktreeSelected"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title(), "No worktree selected");
    EXPECT_EQ(empty->description(), "Pick a worktree on the left or create a session.");
    // The search finds hidden widgets too, so null means that the reading was removed and not just
    // hidden.
    EXPECT_EQ(unselected->findChild<QWidget*>(QStringLiteral("readingProgress")), nullptr);
    EXPECT_TRUE(unselected->isVisibleTo(&view()));
    EXPECT_FALSE(view().columns()->isVisibleTo(&view()));
}

// The empty state is made before it joins the window: its symbol and description still take the
// secondary colour of the window's palette, and follow the window into dark and back.
TEST_F(DetailArea, TheEmptyStateTakesTheColoursOfTheWindow) {
    open();
    auto* empty = view().unselectedColumn()->findChild<EmptyStateView*>(QStringLiteral("noWorktreeSelected"));
    ASSERT_NE(empty, nullptr);
    auto labels = empty->findChildren<QLabel*>();
    // The labels are picked by their position below, symbol first and description last, so a
    // change in their number has to stop the test.
    ASSERT_EQ(labels.size(), 3);
    auto* symbol = labels[0];
    auto* description = labels[2];
    ASSERT_FALSE(symbol->pixmap().isNull());
    // Dark comes first, so the second pass starts from a dark window and shows that the colours
    // come back.
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light again");
        // An empty palette takes back the window's own colours, so it inherits the application's
        // again.
        window().setPalette(dark ? darkPalette() : QPalette());
        QCoreApplication::processEvents();
        const QColor secondary = window().palette().color(QPalette::PlaceholderText);
        EXPECT_EQ(description->palette().color(QPalette::WindowText), secondary);
        auto picture = empty->grab().toImage();
        auto background = empty->palette().color(QPalette::Window);
        auto ink = strongestInk(picture, symbol->geometry(), background);
        // The symbol is drawn at the colour's own opacity over the window.
        auto shown =
            secondary.alpha() == 255 ? secondary : blended(secondary, secondary.alphaF(), background);
        EXPECT_LE(colourDistance(ink, shown), 24)
            << ink.name().toStdString() << " for " << shown.name().toStdString();
    }
}

TEST_F(DetailArea, EachRowStateShowsItsPaneAndFollowsTheDashboard) {
    open();
    const std::string path = "/w/rocket/topic";
    auto item = row("topic", path);
    list({item});
    dashboard().setSelection(item);
    EXPECT_EQ(shownPane(path), "startForm");
    EXPECT_FALSE(view().unselectedColumn()->isVisibleTo(&view()));
    // The agent checked out another branch: the same form, with what was typed, names the new branch.
    auto* form = qobject_cast<CreateSessionPane*>(shownColumn(path)->pane());
    ASSERT_NE(form, nullptr);
    // The typed text is the proof that the form lives on: a form made anew would have an empty
    // editor.
    form->form()->editor()->setText("Fix the tabs");
    item.worktree.branch = "topic-tests";
    list({item});
    ASSERT_EQ(shownColumn(path)->pane(), form);
    EXPECT_EQ(form->header()->text(), QStringLiteral("Start an agent in rocket: topic-tests"));
    EXPECT_EQ(form->worktree().branch, "topic-tests");
    EXPECT_EQ(form->form()->editor()->text(), "Fix the tabs");

    // The conversation is empty on purpose: the choice depends on there being one, not on what it
    // holds.
    item.pastSessions.push_back(TranscriptSession{});
    list({item});
    EXPECT_EQ(shownPane(path), "worktreeConversations");
    // Set on the view directly, so the refresh has to be asked for. The dashboard's setters and
    // setCentreEditorPaths() bring the column up to date themselves.
    view().startingIn = {path};
    view().refreshDetail();
    EXPECT_EQ(shownPane(path), "startForm");
    // Listed among the centre editors while the user starts a session here: the form, until it ends.
    view().setCentreEditorPaths({path});
    EXPECT_EQ(shownPane(path), "startForm");
    view().startingIn.clear();
    view().refreshDetail();
    EXPECT_EQ(shownPane(path), "centreEditor");
    view().setCentreEditorPaths({});
    EXPECT_EQ(shownPane(path), "worktreeConversations");

    // The past conversation is still in the row, so this also shows that a live session goes
    // before the list.
    item.session = session("rocket-topic", std::string("%4"));
    list({item});
    EXPECT_EQ(shownPane(path), "agentTerminal");
    dashboard().setAwaitedSessions({path});
    EXPECT_EQ(shownPane(path), "awaitingSession");
    auto* waiting = qobject_cast<LaunchProgressView*>(shownColumn(path)->pane());
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->stepTexts(), QStringList{"Waiting on quolt to answer."});
    // The path is still awaited and the session still listed, so resuming has to win over both.
    view().resumingIn = path;
    view().refreshDetail();
    EXPECT_EQ(shownPane(path), "resuming");
    // No refresh is asked for here: clearing the awaited sessions on the next line makes the
    // column choose again, and it then sees both changes.
    view().resumingIn.reset();
    dashboard().setAwaitedSessions({});
    EXPECT_EQ(shownPane(path), "agentTerminal");
    // A failure recorded on a real worktree is not this column's to show.
    dashboard().setLaunchFailures({{path, LaunchFailure{"no disk", {}}}});
    EXPECT_EQ(shownPane(path), "agentTerminal");

    // Nothing but the .pending folder in its path marks this row as a placeholder; row() sets no
    // flag for it.
    const std::string pending = "/w/rocket/.pending/next";
    auto placeholder = row("next", pending);
    list({item, placeholder});
    dashboard().setSelection(placeholder);
    EXPECT_EQ(shownPane(pending), "launchProgress");
    dashboard().setLaunchFailures({{pending, LaunchFailure{"git worktree add failed: <b>exists</b>", {}}}});
    EXPECT_EQ(shownPane(pending), "launchFailure");
    auto labels = shownColumn(pending)->pane()->findChildren<QLabel*>();
    // Without a label the loop below would pass and check nothing.
    ASSERT_FALSE(labels.isEmpty());
    // By default a QLabel guesses whether its text is markup and would draw exists in bold,
    // without its tags. Plain text shows a command's output as it came.
    for (auto* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText);

    auto host = row("notes", "/home/me/notes");
    host.worktree.isHostDirectory = true;
    // The session would ask for an agent terminal, but the host directory goes first.
    host.session = session("notes", std::string("%9"));
    list({item, host});
    dashboard().setSelection(host);
    EXPECT_EQ(shownPane(host.worktree.path), "hostEditor");
    // The path is the repository's own, which makes it the main checkout. It gets the list with no
    // past conversations in the row.
    auto main = row("main", rocket);
    list({main});
    dashboard().setSelection(main);
    EXPECT_EQ(shownPane(rocket), "repositoryConversations");
}

TEST_F(DetailArea, ASessionWithoutAPaneStartsNoAttachUntilItsPaneIsKnown) {
    open();
    const std::string path = "/w/rocket/topic";
    auto item = row("topic", path);
    item.session = session("rocket-topic", std::nullopt);
    list({item});
    dashboard().setSelection(item);
    auto* terminal = qobject_cast<AgentTerminalView*>(shownColumn(path)->pane());
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->pane(), nullptr);
    dashboard().setReattachRequests({{"rocket-topic", 1}});
    EXPECT_EQ(terminal->pane(), nullptr) << "a reattach with no pane has nothing to attach to";

    // The next listing brings the pane's ID. The terminal that was waiting takes it up and
    // attaches, and no new one is made.
    item.session->paneID = "%7";
    list({item});
    ASSERT_EQ(qobject_cast<AgentTerminalView*>(shownColumn(path)->pane()), terminal) << "the same terminal";
    ASSERT_NE(terminal->pane(), nullptr);
    // The channel may be asked for on a later turn of the event loop, so the test waits for the
    // first request.
    ASSERT_TRUE(processEventsUntil([&] { return !attached.empty(); }));
    for (const auto& words : attached)
        EXPECT_FALSE(words.empty());
    EXPECT_EQ(attached.back(), app->dependencies().service.quolt.attachCommand("%7"));
}

TEST_F(DetailArea, TheCoveringPageLiesOverTheSelectedColumnOrTheUnselectedOne) {
    open();
    // No row is selected yet, so the page is looked for in the unselected column, and the empty
    // state has to return once both pages are closed.
    dashboard().setShowsNewSession(true);
    EXPECT_NE(view().unselectedColumn()->findChild<QWidget*>(QStringLiteral("newSessionPage")), nullptr);
    dashboard().setShowsNewSession(false);
    dashboard().setShowsRepositoryFinder(true);
    EXPECT_NE(view().unselectedColumn()->findChild<QWidget*>(QStringLiteral("repositoryFinderPage")),
              nullptr);
    dashboard().setShowsRepositoryFinder(false);
    EXPECT_NE(view().unselectedColumn()->findChild<QWidget*>(QStringLiteral("noWorktreeSelected")), nullptr);

    auto item = row("topic", "/w/rocket/topic");
    item.session = session("rocket-topic", std::string("%4"));
    list({item});
    dashboard().setSelection(item);
    auto* column = shownColumn(item.worktree.path);
    auto* terminal = qobject_cast<AgentTerminalView*>(column->pane());
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(terminal->state().isActive);
    dashboard().setShowsNewSession(true);
    // The column keeps the covering page apart from its pane, so the terminal stays in place
    // beneath it, hidden and inactive, and becomes active again when the page goes.
    ASSERT_NE(column->coveringPage(), nullptr);
    EXPECT_EQ(column->coveringPage()->objectName(), "newSessionPage");
    EXPECT_FALSE(terminal->isVisibleTo(column)) << "neither drawn nor clickable while covered";
    EXPECT_FALSE(terminal->state().isActive);
    EXPECT_EQ(qobject_cast<AgentTerminalView*>(column->pane()), terminal) << "still the same terminal";
    dashboard().setShowsNewSession(false);
    EXPECT_EQ(column->coveringPage(), nullptr);
    EXPECT_TRUE(terminal->isVisibleTo(column));
    EXPECT_TRUE(terminal->state().isActive);
}

TEST_F(DetailArea, DroppedLocalFilesReachTheSessionAndOtherLinksAreIgnored) {
    open();
    auto item = row("topic", "/w/rocket/topic");
    item.session = session("rocket-topic", std::string("%4"));
    list({item});
    dashboard().setSelection(item);
    std::vector<std::pair<std::vector<QUrl>, std::string>> dropped;
    // Takes the place of the view's own handling, so the test sees what would be handed to the
    // session.
    view().dropFiles = [&](const std::vector<QUrl>& files, const std::string& name) {
        dropped.emplace_back(files, name);
    };
    auto* terminal = qobject_cast<AgentTerminalView*>(shownColumn(item.worktree.path)->pane());
    ASSERT_NE(terminal, nullptr);
    auto drop = [&](QList<QUrl> urls) {
        QMimeData data;
        data.setUrls(urls);
        // The event holds just a pointer to the data, which has to outlive it. The cast below is
        // needed because event() is public in QObject but protected in QWidget; the call still
        // reaches the terminal's own version.
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        // Straight to the view: the platform's drag manager is not part of this test.
        static_cast<QObject*>(terminal)->event(&event);
    };
    // A mixed drop passes on its local file without the link. The second drop has no local file
    // and must not call the handler at all, so one call is recorded for the two.
    drop({QUrl("https://example.com/x"), QUrl::fromLocalFile("/tmp/a b.txt")});
    drop({QUrl("https://example.com/only")});
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first, std::vector<QUrl>{QUrl::fromLocalFile("/tmp/a b.txt")});
    EXPECT_EQ(dropped[0].second, "rocket-topic");
}

TEST_F(DetailArea, FittingWritesAWidthOnlyWhenItChanges) {
    struct Case {
        const char* what;
        double window;
        double sidebar;
        double utility;
        bool wanted;
        double sidebarAfter;
        double utilityAfter;
        bool shown;
    };
    // The centre keeps 320. At 1000 that leaves 1000 - 300 - 320 = 380 for the utility pane. At
    // 770 it leaves 150, less than the pane's lowest width of 260, so it hides and 260 is stored.
    // At 500 the sidebar would get 500 - 320 = 180 and is held at its own lowest width, 200.
    const Case cases[] = {
        {"1000 wide: the utility shrinks to fit", 1000, 300, 480, true, 300, 380, true},
        {"770 wide: the utility hides at 260", 770, 300, 480, true, 300, 260, false},
        {"widening again keeps 260", 1600, 300, 260, true, 300, 260, true},
        {"500 wide: the sidebar gives way to 200", 500, 300, 480, true, 200, 260, false},
        {"a stored 150 comes back as 200", 1600, 150, 480, true, 200, 480, true},
        {"a stored 600 comes back as 440", 1600, 600, 480, true, 440, 480, true},
        {"nothing to change", 1600, 300, 480, true, 300, 480, true},
        {"the utility not wanted", 700, 300, 480, false, 300, 480, false},
    };
    for (const auto& c : cases) {
        // All three values are set anew, because the same view goes through every case and keeps
        // what the last one left.
        view().setSidebarWidth(c.sidebar);
        view().setUtilityPaneWidth(c.utility);
        view().setShowsUtilityPane(c.wanted);
        // Counting starts after the case's own widths are stored, so the writes counted are those
        // made while fitting.
        int writes = 0;
        auto sidebarWrites =
            defaults().observe(RootView::sidebarWidthKey, [&](const std::string&) { ++writes; });
        auto utilityWrites =
            defaults().observe(RootView::utilityPaneWidthKey, [&](const std::string&) { ++writes; });
        view().fitPanes(c.window);
        EXPECT_DOUBLE_EQ(view().sidebarWidth(), c.sidebarAfter) << c.what;
        EXPECT_DOUBLE_EQ(view().utilityPaneWidth(), c.utilityAfter) << c.what;
        // Each comparison adds 0 or 1: the 500 wide case changes both widths and expects two
        // writes, the case with nothing to change expects none.
        EXPECT_EQ(writes, (c.sidebar != c.sidebarAfter) + (c.utility != c.utilityAfter)) << c.what;
        EXPECT_EQ(view().utilityPane()->isExpanded(), c.shown) << c.what;
        // Hidden, the pane takes no width while its content lives on at the stored width.
        EXPECT_EQ(view().utilityPane()->maximumWidth(), c.shown ? static_cast<int>(c.utilityAfter) : 0)
            << c.what;
        // Hidden at 770, the pane has a maximum width of 0 while its content keeps 260, so showing
        // it again does not have to lay it out from nothing.
        EXPECT_EQ(view().utilityPane()->paneWidth(), static_cast<int>(c.utilityAfter)) << c.what;
        EXPECT_EQ(view().utilityDividerStrip()->isVisibleTo(&view()), c.shown) << c.what;
        EXPECT_EQ(view().showsUtilityPane(), c.wanted) << "fitting never changes the setting";
    }
}

TEST_F(DetailArea, TheDividersResetToTheDefaultWidths) {
    struct Case {
        const char* what;
        double window;
        bool wanted;
        double sidebarAfter;
        double utilityAfter;
    };
    // The sidebar goes back to 300 unless there is less room: 1400 - 320 - 480 leaves 600, so 300
    // holds, but 560 - 320 leaves 240. The utility pane takes a third of what the sidebar leaves,
    // (1400 - 300) / 3; at 560 that is under 87, so its lowest width of 260 holds.
    const Case cases[] = {
        {"1400 wide, a shown 480 utility: 600 kept at 300", 1400, true, 300, 1100.0 / 3},
        {"560 wide, utility hidden: 240", 560, true, 240, 260},
        {"utility not wanted: 1400 - 320 kept at 300", 1400, false, 300, 1100.0 / 3},
    };
    for (const auto& c : cases) {
        view().setSidebarWidth(300);
        view().setUtilityPaneWidth(480);
        view().setShowsUtilityPane(c.wanted);
        // The window is never resized here, so this call is what tells the view how wide to take
        // it.
        view().fitPanes(c.window);
        // Fitting may have made the utility pane narrower, as at 560, so the stored 480 is put
        // back before the sidebar is reset.
        view().setUtilityPaneWidth(480);
        QTest::mouseDClick(view().sidebarDividerStrip(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_DOUBLE_EQ(view().sidebarWidth(), c.sidebarAfter) << c.what;
        // The first double click may have left the sidebar at 240. The utility pane's expected
        // width counts on 300.
        view().setSidebarWidth(300);
        QTest::mouseDClick(view().utilityDividerStrip(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_DOUBLE_EQ(view().utilityPaneWidth(), c.utilityAfter) << c.what; // min(780, 1100 / 3)
    }
}

TEST_F(DetailArea, DraggingTheUtilityDividerLeftWidensTheUtilityPane) {
    // Wide enough for the pane to grow by 100 without meeting the limit that the centre's width
    // sets.
    open(1600);
    auto* strip = view().utilityDividerStrip();
    ASSERT_TRUE(strip->isVisible());
    const double before = view().utilityPaneWidth();
    const QPoint at(5, 100);
    QTest::mousePress(strip, Qt::LeftButton, {}, at);
    // The utility pane lies to the right of its divider, so a move of -100 has to add 100 to its
    // width.
    QTest::mouseMove(strip, at + QPoint(-100, 0));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, at + QPoint(-100, 0));
    EXPECT_DOUBLE_EQ(view().utilityPaneWidth(), before + 100);
    // The stored width changes at once, but the layout follows on a later turn of the event loop.
    // Widgets have whole widths, hence the cast.
    EXPECT_TRUE(
        processEventsUntil([&] { return view().utilityArea()->width() == static_cast<int>(before + 100); }));
}

TEST_F(DetailArea, EachWorktreeReopensOnTheUtilityTabItLastShowed) {
    open();
    auto shellRow = row("shells", "/w/rocket/shells");
    auto plainRow = row("plain", "/w/rocket/plain");
    list({shellRow, plainRow});
    // One row starts with a remembered tab and the other without, so both ways of selecting a
    // worktree are covered.
    view().setTabMemory({{shellRow.worktree.path, "shell"}});
    view().setUtilityTabName("review");

    // Set to some path first, so that its being empty after the selection means something.
    view().conversationWorktreePath = rocket;
    dashboard().setSelection(shellRow);
    EXPECT_EQ(view().utilityTabName(), "shell");
    EXPECT_FALSE(view().conversationWorktreePath) << "a new worktree forgets the conversations' pointer";
    dashboard().setSelection(plainRow);
    EXPECT_EQ(view().utilityTabName(), "shell") << "no memory: the tab stays";

    view().setUtilityTabName("browser");
    // The tab is remembered for the selected worktree, perhaps on a later turn of the event loop,
    // so the test waits for the entry before it switches away.
    ASSERT_TRUE(processEventsUntil([&] { return view().tabMemory().contains(plainRow.worktree.path); }));
    EXPECT_EQ(view().tabMemory().at(plainRow.worktree.path), "browser");
    EXPECT_EQ(view().tabMemory().at(shellRow.worktree.path), "shell");
    dashboard().setSelection(shellRow);
    EXPECT_EQ(view().utilityTabName(), "shell");
    dashboard().setSelection(plainRow);
    EXPECT_EQ(view().utilityTabName(), "browser");
}

// A launch that fails names the whole command it ran: the reason at its end must be readable, not cut
// off by a column narrower than its text.
TEST_F(DetailArea, AFailedLaunchShowsItsWholeMessage) {
    open(1280);
    const std::string pending = "/w/rocket/.pending/add_a_hello_function";
    auto placeholder = row("add_a_hello_function", pending);
    list({placeholder});
    // The failure is recorded before the row is selected, so the column shows it from the start.
    dashboard().setLaunchFailures(
        {{pending,
          LaunchFailure{"`claude --model fable --effort high -- \"$(cat '/home/Shared/sv-ann/corvanta/"
                        "prompts/corvanta--rocket--add-a-hello-function--claude.md')\"` failed (1): The "
                        "agent exited as soon as it started",
                        {}}}});
    dashboard().setSelection(placeholder);
    ASSERT_EQ(shownPane(pending), "launchFailure");
    auto* failure = shownColumn(pending)->pane()->findChild<LaunchFailureView*>();
    ASSERT_NE(failure, nullptr);
    auto* message = failure->messageLabel();
    // Once laid out: the message has a place of its own.
    auto* layer = failure->parentWidget();
    // Before the layout has run, heights and widths say nothing about the final picture, so all
    // three conditions have to hold before anything is measured.
    ASSERT_TRUE(processEventsUntil([&] {
        return message->isVisible() && message->height() > 0 && layer->layout()->contentsRect().width() > 0;
    }));
    // heightForWidth() gives the height the wrapped text needs at the label's present width. A
    // label lower than that would lose its last lines, where the reason stands.
    EXPECT_GE(message->height(), message->heightForWidth(message->width()))
        << "the message is cut off: " << message->width() << " wide, " << message->height() << " of "
        << message->heightForWidth(message->width()) << " tall";
    // The column has the room: the view takes its full width, not the width of its shortest line.
    EXPECT_EQ(failure->width(), std::min(560, layer->layout()->contentsRect().width()));
    savePictures(window(), "detail-failed-launch-long", {failure});
}

TEST_F(DetailArea, RendersEachStateOfTheMiddle) {
    open(1280);
    // The pages in this column come and go with the state, and a QPointer turns null when its
    // widget is deleted.
    auto unselected = [&](const char* name) {
        return QPointer<QWidget>(view().unselectedColumn()->findChild<QWidget*>(QString::fromLatin1(name)));
    };
    savePictures(window(), "detail-empty", {unselected("noWorktreeSelected")});
    dashboard().setShowsNewSession(true);
    auto page = unselected("newSessionPage");
    ASSERT_TRUE(page);
    auto* newSession = qobject_cast<NewSessionPane*>(page.data());
    ASSERT_NE(newSession, nullptr);
    savePictures(window(), "detail-covering-page",
                 {page, newSession->repositoryPicker(), newSession->form()->submitButton()});
    dashboard().setShowsNewSession(false);

    const std::string pending = "/w/rocket/.pending/next";
    auto placeholder = row("next", pending);
    // The dashboard is given this same progress object, with its first step already begun.
    auto progress = LaunchProgress::make();
    progress->begin("Creating the worktree `next`");
    list({placeholder});
    dashboard().setLaunchProgresses({{pending, progress}});
    dashboard().setSelection(placeholder);
    ASSERT_EQ(shownPane(pending), "launchProgress");
    savePictures(window(), "detail-running-launch", {shownColumn(pending)->pane()});
    // The progress is still recorded for this path; the failure goes before it and takes over the
    // column.
    dashboard().setLaunchFailures(
        {{pending, LaunchFailure{"git worktree add failed: the branch `next` exists", {}}}});
    ASSERT_EQ(shownPane(pending), "launchFailure");
    auto* failure = shownColumn(pending)->pane()->findChild<LaunchFailureView*>();
    ASSERT_NE(failure, nullptr);
    savePictures(window(), "detail-failed-launch", {failure});

    // A row with no session, no past conversations and a path outside .pending gets the start
    // form.
    auto topic = row("topic", "/w/rocket/topic");
    list({topic});
    dashboard().setSelection(topic);
    ASSERT_EQ(shownPane(topic.worktree.path), "startForm");
    auto* form = qobject_cast<CreateSessionPane*>(shownColumn(topic.worktree.path)->pane());
    ASSERT_NE(form, nullptr);
    savePictures(
        window(), "detail-start-form",
        {form->header(), form->editorButton(), form->form()->editor(), form->form()->submitButton()});
}

} // namespace
} // namespace corvanta::testing
