// The session strip on top of each worktree column, over rows the tests list themselves (no
// terminal server): what it shows for each row, its actions and where the utility toggle goes.

#include "AppTests/Support/AppRig.h"
#include "AppTests/Support/StripPictures.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Terminal/RetainedPane.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "Window/AgentTerminalView.h"
#include "Window/MainWindow.h"
#include "Window/PrimaryColumn.h"
#include "Window/RootView.h"
#include "Window/SessionStrip.h"
#include "Window/UtilityToggleButton.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Never answers: these tests look at the strip, not at the terminal below it.
class QuietChannel : public TerminalChannel {
public:
    void start(Stream) override {}
    void send(const std::string&) override {}
    void isRunning(std::function<void(bool)> answer) override { answer(true); }
    void launchChainSnapshot(std::function<void(std::string)> answer) override { answer(""); }
    void collectedErrorText(std::function<void(std::string)> answer) override { answer(""); }
    void stop() override {}
};

WorktreeItem row(const std::string& branch, const std::string& path) {
    WorktreeItem item;
    item.worktree = Worktree{"rocket", "/r/rocket", branch, path, false};
    return item;
}

AgentSession session(const std::string& name, std::optional<AgentKind> agent = AgentKind::claudeCode,
                     SessionStatus status = SessionStatus::running,
                     std::optional<AgentActivity> activity = std::nullopt) {
    AgentSession made;
    made.name = name;
    made.agent = agent;
    made.status = status;
    made.activity = activity;
    made.paneID = "%4";
    return made;
}

class SessionStripView : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<CorvantaApp>(rig.environment);
        view().agentTerminalServices.channels = [](const std::vector<std::string>&) {
            return std::make_shared<QuietChannel>();
        };
        window().resize(1400, 800);
        window().show();
        ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }));
        app->dependencies().errorLog.clear(); // the one log of the process: left over from other tests
        // The rows here are the test's own: no later reading of the (empty) rig may replace them.
        view().endTasks();
        ASSERT_TRUE(processEventsUntil([&] { return *view().runningTasks() == 0; }));
        // A reading already under way outlives the tasks that asked for it: it ends before the rows are set.
        ASSERT_TRUE(
            processEventsUntil([&] { return !dashboard().refreshTask() && !dashboard().queuedRefresh(); }));
    }
    void TearDown() override {
        window().close();
        app->dependencies().hookInstallation().waitForFinished();
    }
    MainWindow& window() { return app->mainWindow(); }
    RootView& view() { return window().rootView(); }
    DashboardModel& dashboard() { return *app->dependencies().dashboard; }
    void show(const WorktreeItem& item, std::vector<WorktreeItem> others = {}) {
        RepositoryGroup group;
        group.repository = Repository{"rocket", "/r/rocket", std::nullopt};
        group.items = {item};
        group.items.insert(group.items.end(), others.begin(), others.end());
        dashboard().setGroups({group});
        dashboard().setSelection(item);
    }
    PrimaryColumn* column(const std::string& path) {
        return qobject_cast<PrimaryColumn*>(view().columns()->pane(path));
    }
    SessionStrip* strip(const std::string& path) {
        auto* shown = column(path);
        return shown ? qobject_cast<SessionStrip*>(shown->strip()) : nullptr;
    }
    template <class T = QWidget> T* part(const std::string& path, const char* name) {
        auto* shown = strip(path);
        return shown ? shown->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    AppRig rig;
    std::unique_ptr<CorvantaApp> app;
};

TEST_F(SessionStripView, EachRowGetsTheStripItsStateCallsFor) {
    const std::string path = "/w/rocket/topic";
    auto item = row("topic", path);
    show(item);
    EXPECT_FALSE(view().hasSessionStrip(item));
    EXPECT_EQ(view().sessionStrip(item), nullptr);
    EXPECT_EQ(column(path)->strip(), nullptr) << "no session, no host directory: no strip";

    // A host directory shows its path, never session controls, even with a session listed.
    auto host = row("notes", "/home/me/notes <b>x</b>");
    host.worktree.isHostDirectory = true;
    host.session = session("notes--claude");
    show(host);
    EXPECT_TRUE(view().hasSessionStrip(host));
    ASSERT_NE(strip(host.worktree.path), nullptr);
    auto* hostPath = part<QLabel>(host.worktree.path, "hostPath");
    ASSERT_NE(hostPath, nullptr);
    EXPECT_EQ(hostPath->text().toStdString(), host.worktree.path);
    EXPECT_EQ(hostPath->textFormat(), Qt::PlainText);
    EXPECT_EQ(part(host.worktree.path, "closeSession"), nullptr);
    EXPECT_EQ(part(host.worktree.path, "agentMark"), nullptr);
    EXPECT_EQ(strip(host.worktree.path)->makeContextMenu(&view()), nullptr);
    EXPECT_EQ(strip(host.worktree.path)->bar()->toolTip().toStdString(), SessionStrip::hostHelp);

    // A session: its mark, its glyph, its name and the close button; the strip follows the row.
    item.session = session("corvanta--rocket--topic--claude", AgentKind::claudeCode, SessionStatus::running,
                           AgentActivity::working);
    show(item);
    ASSERT_NE(strip(path), nullptr);
    EXPECT_EQ(part(path, "agentMark")->accessibleName(), "Claude, connected");
    EXPECT_EQ(part(path, "stateGlyph")->accessibleName(), "Working");
    auto* pulse = strip(path)->pulse();
    ASSERT_NE(pulse, nullptr) << "the working glyph pulses";
    EXPECT_EQ(pulse->state(), QAbstractAnimation::Running);
    EXPECT_EQ(pulse->loopCount(), -1);
    auto* close = part<QToolButton>(path, "closeSession");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), "Close session");
    EXPECT_EQ(close->toolTip().toStdString(), SessionStrip::closeHelp);

    item.session->activity = AgentActivity::blocked;
    show(item);
    EXPECT_EQ(part(path, "stateGlyph")->accessibleName(), "Needs input");
    EXPECT_EQ(strip(path)->pulse(), nullptr);
    item.session->status = SessionStatus::finished;
    show(item);
    EXPECT_EQ(part(path, "stateGlyph")->accessibleName(), "Exited") << "a finished session keeps its strip";
    EXPECT_EQ(part(path, "agentMark")->accessibleName(), "Claude, ended");
    EXPECT_TRUE(part(path, "agentMark")->property("tinted").toBool()) << "drawn as a template once ended";

    item.session->agent = std::nullopt;
    show(item);
    EXPECT_EQ(part(path, "agentMark")->accessibleName(), "Unknown agent");
    EXPECT_EQ(part(path, "agentMark")->property("image").toString(), "questionmark.circle");
}

TEST_F(SessionStripView, TheNameIsPlainTextCentredOverTheWholeStrip) {
    const std::string path = "/w/rocket/topic";
    auto item = row("topic", path);
    item.session = session("<b>bold</b>--claude");
    show(item);
    auto* name = strip(path)->nameLabel();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "<b>bold</b>--claude");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->toolTip().toStdString(), SessionStrip::nameHelp);

    // Centred on the bar, whatever sits at its ends: also with the toggle parked at the trailing end.
    auto centred = [&] {
        auto* bar = strip(path)->bar();
        auto* label = strip(path)->nameLabel();
        return std::abs(label->geometry().center().x() - bar->rect().center().x()) <= 1;
    };
    ASSERT_TRUE(processEventsUntil(centred));
    view().setShowsUtilityPane(false);
    ASSERT_NE(part(path, "utilityToggle"), nullptr);
    EXPECT_TRUE(processEventsUntil(centred));
}

TEST_F(SessionStripView, ReattachMovesTheSessionsCounterOnByOneEachTime) {
    const std::string path = "/w/rocket/topic";
    auto item = row("topic", path);
    item.session = session("corvanta--rocket--topic--claude");
    auto other = row("other", "/w/rocket/other");
    other.session = session("corvanta--rocket--other--claude");
    show(item, {other});
    dashboard().setReattachRequests({{"corvanta--rocket--other--claude", 5}});
    auto reattach = [&] {
        std::unique_ptr<QMenu> menu(strip(path)->makeContextMenu(&view()));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), "Reattach");
        menu->actions()[0]->trigger();
    };
    reattach();
    EXPECT_EQ(dashboard().reattachRequests().at("corvanta--rocket--topic--claude"), 1);
    reattach();
    EXPECT_EQ(dashboard().reattachRequests().at("corvanta--rocket--topic--claude"), 2);
    EXPECT_EQ(dashboard().reattachRequests().at("corvanta--rocket--other--claude"), 5) << "only its own";
    auto* terminal = qobject_cast<AgentTerminalView*>(column(path)->pane());
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->state().reattachRequest, 2) << "the terminal below follows the counter";

    // The menu belongs to the whole bar: over the name, and over empty space beside the glyph.
    auto* bar = strip(path)->bar();
    auto* glyph = part(path, "stateGlyph");
    const std::pair<QWidget*, QPoint> places[] = {
        {strip(path)->nameLabel(), QPoint(2, 2)},
        {bar, glyph->geometry().topRight() + QPoint(12, 2)},
    };
    for (const auto& [target, at] : places) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        QMenu* shown = nullptr;
        for (auto* widget : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(widget);
                menu && menu->isVisible() && menu->objectName() == "sessionStripMenu")
                shown = menu;
        ASSERT_NE(shown, nullptr) << target->objectName().toStdString();
        shown->actions()[0]->trigger();
        shown->close();
    }
    EXPECT_EQ(dashboard().reattachRequests().at("corvanta--rocket--topic--claude"), 4);
}

TEST_F(SessionStripView, TheUtilityToggleParksInTheStripOrTheCornerWhenThePaneIsHidden) {
    const std::string path = "/w/rocket/topic";
    auto item = row("topic", path);
    item.session = session("corvanta--rocket--topic--claude");
    const std::string plainPath = "/w/rocket/plain";
    auto plain = row("plain", plainPath);
    show(item, {plain});
    EXPECT_EQ(part(path, "utilityToggle"), nullptr) << "the utility pane's own header carries it";
    EXPECT_EQ(column(path)->cornerToggle(), nullptr);

    // Too narrow for the utility pane: the toggle moves into the strip; the setting stays.
    view().fitPanes(770);
    ASSERT_FALSE(view().utilityPane()->isExpanded());
    EXPECT_TRUE(view().showsUtilityPane());
    auto* toggle = part<QToolButton>(path, "utilityToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(column(path)->cornerToggle(), nullptr);
    EXPECT_EQ(toggle->accessibleName(), UtilityToggleButton::title);
    EXPECT_EQ(toggle->toolTip(), "Hide the utility pane (" + UtilityToggleButton::shortcutText() + ")");

    // A row without a strip carries it at its top-trailing corner instead.
    dashboard().setSelection(plain);
    ASSERT_NE(column(plainPath), nullptr);
    EXPECT_EQ(column(plainPath)->strip(), nullptr);
    auto* corner = qobject_cast<QToolButton*>(column(plainPath)->cornerToggle());
    ASSERT_NE(corner, nullptr);
    EXPECT_GE(corner->geometry().right(), column(plainPath)->width() - 4 - 1);
    EXPECT_LE(corner->geometry().top(), 30);

    // Pressing it flips the setting; its help follows.
    view().fitPanes(1400);
    EXPECT_EQ(column(plainPath)->cornerToggle(), nullptr) << "wide enough again";
    view().setShowsUtilityPane(false);
    corner = qobject_cast<QToolButton*>(column(plainPath)->cornerToggle());
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->toolTip(), "Show the utility pane (" + UtilityToggleButton::shortcutText() + ")");
    corner->click();
    EXPECT_TRUE(view().showsUtilityPane());
    EXPECT_TRUE(processEventsUntil([&] { return column(plainPath)->cornerToggle() == nullptr; }));
}

TEST_F(SessionStripView, ClosingForgetsTheSessionOnTheRowAtOnce) {
    const std::string path = "/w/rocket/topic";
    auto item = row("topic", path);
    item.session = session("corvanta--rocket--topic--claude");
    show(item);
    auto* close = part<QToolButton>(path, "closeSession");
    ASSERT_NE(close, nullptr);
    close->click();
    // At once, before the service is asked: the row has lost its session and its strip.
    ASSERT_FALSE(dashboard().groups().empty());
    EXPECT_FALSE(dashboard().groups()[0].items[0].session.has_value());
    EXPECT_EQ(column(path)->strip(), nullptr);

    // The service records the close (the server of this rig cannot be reached: that fails quietly);
    // the task's reading follows, and two readings awaited here end after it.
    const auto& service = app->dependencies().service;
    ASSERT_TRUE(processEventsUntil([&] { return service.wasIntentionallyClosed(path); }));
    QCoro::waitFor(dashboard().refresh(std::nullopt, false));
    QCoro::waitFor(dashboard().refresh(std::nullopt, false));
    for (const auto& entry : app->dependencies().errorLog.entries())
        ADD_FAILURE() << entry.message;
}

// The reading never lists a session of an agent it does not know (its name must end with one), so
// this picture comes from a row the test lists itself.
TEST_F(SessionStripView, AnUnknownAgentShowsAQuestionMark) {
    const std::string path = "/w/rocket/odd";
    auto item = row("odd", path);
    item.session =
        session("corvanta--rocket--odd--gemini", std::nullopt, SessionStatus::running, AgentActivity::idle);
    show(item);
    auto* mark = part(path, "agentMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->accessibleName(), "Unknown agent");
    EXPECT_EQ(mark->toolTip(), "An agent this app does not recognise: connected and running");
    savePartPictures(window(), *strip(path), "strip-unknown-agent");
}

// An image the icon table lacks is drawn as a neutral mark, never left empty.
TEST_F(SessionStripView, AMissingAgentImageFallsBackToANeutralMark) {
    const std::string path = "/w/rocket/codex";
    auto item = row("codex", path);
    item.session = session("corvanta--rocket--codex--codex", AgentKind::codexCLI);
    show(item);
    auto* mark = part<QLabel>(path, "agentMark");
    ASSERT_NE(mark, nullptr);
    const bool known = SymbolIcons::resourcePath("agent-codex-colour").has_value();
    EXPECT_EQ(mark->property("image").toString(), known ? "agent-codex-colour" : "terminal");
    EXPECT_FALSE(mark->pixmap().isNull());
    EXPECT_EQ(mark->accessibleName(), "Codex, connected");
}

} // namespace
} // namespace corvanta::testing
