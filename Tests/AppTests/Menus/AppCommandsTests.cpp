/*
 * Checks the menu commands from entry or key press down to their effect. Many tests drive the
 * commands of a complete CorvantaApp and read the outcome from the dashboard model or from the
 * shared defaults, where a command raises a request counter, sometimes with companion values
 * beside it. Others create a second AppCommands over the same model and defaults, whose settings
 * and quit actions merely count. Find, the edit entries and the Ctrl keys depend on the focused
 * widget, so those tests show a window and wait for focus before they act.
 */
#include "AppTests/Support/AppRig.h"
#include "CorvantaUI/Controls/FindBar.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/RichText/SelectableTextView.h"
#include "CorvantaUI/Terminal/TerminalView.h"
#include "CorvantaUI/Terminal/TerminalViewDelegate.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Menus/AppCommands.h"
#include "Window/MainWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Carries no session: a selected worktree is enough for the commands tested here.
WorktreeItem row(const std::string& path) {
    WorktreeItem item;
    item.worktree = Worktree{"app", "/r/app", "fix", path, false};
    return item;
}

// Gives each test its own application, built on the rig's environment, and short access to the
// parts the commands read and change.
class AppCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { app = std::make_unique<CorvantaApp>(rig.environment); }
    // Waits for the hook installation, so that it is not still at work while the application and
    // the rig are taken down.
    void TearDown() override { app->dependencies().hookInstallation().waitForFinished(); }

    DashboardModel& dashboard() { return *app->dependencies().dashboard; }
    UserDefaults& defaults() { return *app->dependencies().defaults; }
    // Looks the commands up in the main window's object tree, so they must be a descendant of that
    // window, or this dereferences null.
    AppCommands& commands() { return *app->mainWindow().findChild<AppCommands*>(); }
    // Commands of a window of the test's own, with recorded settings and quit requests.
    std::unique_ptr<AppCommands> ownCommands(QObject* parent = nullptr) {
        // The actions capture this fixture and count on it. With a parent the object has two
        // owners, the QObject tree and the returned pointer, so the pointer must be destroyed
        // before the parent. The tests below ensure that by declaring the window first.
        return std::make_unique<AppCommands>(
            dashboard(), *app->dependencies().observableDefaults,
            AppCommands::Actions{[this] { ++settingsOpened; }, [this] { ++quitRequests; }}, parent);
    }

    // Declared before app, and so destroyed after it, because app is built from its environment.
    AppRig rig;
    std::unique_ptr<CorvantaApp> app;
    int settingsOpened = 0;
    int quitRequests = 0;
};

// enabled defaults to true, so the expected table spells out just the disabled entry. The
// defaulted comparison covers all four fields.
struct MenuLine {
    std::string menu;
    std::string title; // "-" for a separator
    std::string keys;
    bool enabled = true;
    bool operator==(const MenuLine&) const = default;
};

// GoogleTest prints lines through this when two trees differ.
std::ostream& operator<<(std::ostream& out, const MenuLine& line) {
    return out << line.menu << " | " << line.title << " | " << line.keys << " | " << line.enabled;
}

// Flattens the bar into one line per entry, in menu order. Each top-level action must have a menu,
// and a submenu would show up as a single line because nothing descends into it. Separators are
// recorded as enabled whatever their action says, which lets the table leave that out.
std::vector<MenuLine> menuTree(QMenuBar& bar) {
    std::vector<MenuLine> lines;
    for (auto* top : bar.actions()) {
        auto menu = top->text().toStdString();
        for (auto* action : top->menu()->actions())
            lines.push_back(
                action->isSeparator()
                    ? MenuLine{menu, "-", "", true}
                    : MenuLine{menu, action->text().toStdString(),
                               action->shortcut().toString(QKeySequence::PortableText).toStdString(),
                               action->isEnabled()});
    }
    return lines;
}

TEST_F(AppCommandsTest, TheMenuTreeOfTheMainWindow) {
    auto& bar = *app->mainWindow().menuBar();
    const std::vector<MenuLine> expected{
        {"File", "New Agent Session", "Ctrl+N"},
        {"File", "Open Repository…", "Ctrl+Shift+O"},
        {"File", "-", ""},
        {"File", "Manage Sessions…", ""},
        {"File", "-", ""},
        {"File", "Settings…", "Ctrl+,"},
        {"File", "-", ""},
        {"File", "Quit", "Ctrl+Q"},
        {"Edit", "Undo", "Ctrl+Z"},
        {"Edit", "Redo", "Ctrl+Shift+Z"},
        {"Edit", "-", ""},
        {"Edit", "Cut", "Ctrl+X"},
        {"Edit", "Copy", "Ctrl+C"},
        {"Edit", "Paste", "Ctrl+V"},
        {"Edit", "Select All", "Ctrl+A"},
        {"Edit", "-", ""},
        {"Edit", "Find…", "Ctrl+F"},
        {"Edit", "Find Next", "Ctrl+G"},
        {"Edit", "Find Previous", "Ctrl+Shift+G"},
        {"View", "Hide Utility Pane", "Ctrl+Shift+U"},
        {"View", "-", ""},
        {"View", "Review", "Ctrl+1"},
        {"View", "PRs", "Ctrl+2"},
        {"View", "Editor", "Ctrl+3"},
        {"View", "Shell", "Ctrl+4"},
        {"View", "Browser", "Ctrl+5"},
        {"View", "Messages", "Ctrl+6"},
        {"View", "Resize Panes", "Ctrl+0"},
        {"View", "-", ""},
        {"View", "Find File", "Ctrl+T"},
        {"View", "Search File Contents", "Ctrl+Shift+F"},
        {"Worktree", "New Shell", "Ctrl+Shift+T", false},
        {"Worktree", "Clear Shell", "Ctrl+K"},
        {"Worktree", "Push", "Ctrl+Shift+P"},
        {"Worktree", "Rebase on Origin", "Ctrl+Alt+R"},
        {"Worktree", "Commit Outstanding", "Ctrl+Alt+K"},
        {"Worktree", "-", ""},
        {"Worktree", "Refresh", "Ctrl+R"},
    };
    // Nothing is selected yet, so New Shell is the one disabled entry.
    EXPECT_EQ(menuTree(bar), expected);

    // With a selected row New Shell is enabled; the utility entry's title follows the pane.
    dashboard().setSelection(row("/w/app/fix"));
    defaults().set("showsUtilityPane", false);
    // The title catches up with the setting while events are processed, so the tree is compared
    // after this wait.
    ASSERT_TRUE(processEventsUntil(
        [&] { return commands().action(AppCommand::toggleUtilityPane)->text() == "Show Utility Pane"; }));
    // The indexes count from zero through the table above, separators included: 19 is the utility
    // pane entry and 31 is New Shell. Inserting an entry before them shifts both.
    auto changed = expected;
    changed[19].title = "Show Utility Pane";
    changed[31].enabled = true;
    EXPECT_EQ(menuTree(bar), changed);
    // Undoing both changes must bring back the first tree exactly, so the entries follow the state
    // in both directions.
    dashboard().setSelection(std::nullopt);
    defaults().set("showsUtilityPane", true);
    ASSERT_TRUE(processEventsUntil(
        [&] { return commands().action(AppCommand::toggleUtilityPane)->text() == "Hide Utility Pane"; }));
    EXPECT_EQ(menuTree(bar), expected);
}

// Pictures of the four menus as the main window has them, to look at; each item is drawn in its place.
TEST_F(AppCommandsTest, MenuPictures) {
    // The selection enables New Shell, so that the picture shows it that way.
    dashboard().setSelection(row("/w/app/fix"));
    for (auto* top : app->mainWindow().menuBar()->actions()) {
        auto* menu = top->menu();
        // The menu has not been popped up, so it is sized to its entries before it is grabbed.
        menu->adjustSize();
        auto name = "menu-" + top->text().toLower().toStdString() + ".png";
        auto picture = menu->grab().toImage();
        EXPECT_TRUE(picture.save(QString::fromStdString(picturePath(name)))) << name;
        ASSERT_FALSE(menu->actions().isEmpty()) << name;
        expectActionsDrawn(picture, *menu, name);
    }
}

// Takes all eleven counters before a command and compares them afterwards: the command's own must
// be 1, the others as they were. New Shell has no case here because it needs a selected row, and
// Search File Contents has none because it shares finderFocusRequest with Find File.
TEST_F(AppCommandsTest, EachCommandMovesOnlyItsOwnCounterFromAbsentToOne) {
    const std::vector<std::string> counters{"dashboardRefreshRequest",
                                            "resizePanesRequest",
                                            "newShellRequest",
                                            "clearShellRequest",
                                            "pushRequest",
                                            "rebaseRequest",
                                            "commitRequest",
                                            "finderFocusRequest",
                                            "reviewFindRequest",
                                            "reviewFindNextRequest",
                                            "reviewFindPreviousRequest"};
    struct Case {
        AppCommand command;
        const char* counter;
    };
    const std::vector<Case> cases{
        {AppCommand::clearShell, "clearShellRequest"},
        {AppCommand::push, "pushRequest"},
        {AppCommand::rebaseOnOrigin, "rebaseRequest"},
        {AppCommand::commitOutstanding, "commitRequest"},
        {AppCommand::refresh, "dashboardRefreshRequest"},
        {AppCommand::resizePanes, "resizePanesRequest"},
        {AppCommand::findFile, "finderFocusRequest"},
        // Nothing has the focus: the review screen's find takes the command.
        {AppCommand::find, "reviewFindRequest"},
        {AppCommand::findNext, "reviewFindNextRequest"},
        {AppCommand::findPrevious, "reviewFindPreviousRequest"},
    };
    for (const auto& c : cases) {
        // Taken anew for each case, since the commands before it have already raised their
        // counters to 1.
        std::map<std::string, std::optional<UserDefaults::Value>> before;
        for (const auto& counter : counters)
            before[counter] = defaults().object(counter);
        // A case's counter must also be in the list above: indexing the map with another name adds
        // an empty entry, and the loop below would not compare it.
        ASSERT_FALSE(before[c.counter].has_value()) << c.counter;
        commands().perform(c.command);
        for (const auto& counter : counters)
            EXPECT_EQ(defaults().object(counter),
                      counter == c.counter ? UserDefaults::Value(1) : before[counter])
                << c.counter << " moved " << counter;
    }
}

// The observers run when a counter changes and note the companion values at that moment. Were a
// counter written first, they would note the old values, for instance a hidden pane for New Shell.
TEST_F(AppCommandsTest, CompanionsAreWrittenBeforeTheCounter) {
    std::vector<std::string> seen;
    auto shells = defaults().observe("newShellRequest", [&](const std::string&) {
        seen.push_back(defaults().string("utilityTab").value_or("") + " " +
                       (defaults().boolean("showsUtilityPane") ? "shown" : "hidden"));
    });
    auto finders = defaults().observe("finderFocusRequest", [&](const std::string&) {
        seen.push_back(defaults().boolean("finderSearchesContents") ? "contents" : "names");
    });
    // Starts hidden, so "shown" in the notes can come from New Shell alone.
    defaults().set("showsUtilityPane", false);

    // Without a selected row New Shell does nothing, from the menu or its key.
    commands().perform(AppCommand::newShell);
    commands().action(AppCommand::newShell)->trigger();
    EXPECT_FALSE(defaults().contains("newShellRequest"));
    dashboard().setSelection(row("/w/app/fix"));
    commands().perform(AppCommand::newShell);

    commands().perform(AppCommand::searchFileContents);
    commands().perform(AppCommand::findFile);
    EXPECT_EQ(seen, (std::vector<std::string>{"shell shown", "contents", "names"}));
    EXPECT_EQ(defaults().integer("newShellRequest"), 1);
    // Both finder commands raise the same counter, hence 2, and finderSearchesContents tells them
    // apart. It ends false because Find File ran last and resets it.
    EXPECT_EQ(defaults().integer("finderFocusRequest"), 2);
    EXPECT_FALSE(defaults().boolean("finderSearchesContents"));
}

// The tab names are stored values and need not match the command: Messages is kept as "errors".
TEST_F(AppCommandsTest, TabEntriesShowThePaneOnTheirTab) {
    struct Case {
        AppCommand command;
        const char* tab;
    };
    for (auto c : {Case{AppCommand::showReview, "review"}, Case{AppCommand::showPullRequests, "pullRequests"},
                   Case{AppCommand::showEditor, "editor"}, Case{AppCommand::showShell, "shell"},
                   Case{AppCommand::showBrowser, "browser"}, Case{AppCommand::showMessages, "errors"}}) {
        // Hidden again before each command, so that showing the pane is the command's doing.
        defaults().set("showsUtilityPane", false);
        commands().perform(c.command);
        EXPECT_EQ(defaults().string("utilityTab"), c.tab);
        EXPECT_TRUE(defaults().boolean("showsUtilityPane")) << c.tab;
    }
    // The loop leaves the pane shown, so the first toggle hides it and the second shows it again.
    commands().perform(AppCommand::toggleUtilityPane);
    EXPECT_FALSE(defaults().boolean("showsUtilityPane"));
    commands().perform(AppCommand::toggleUtilityPane);
    EXPECT_TRUE(defaults().boolean("showsUtilityPane"));
}

TEST_F(AppCommandsTest, FileCommandsChangeTheDashboardAndOpenSettings) {
    // Both values are filled in beforehand to prove that New Agent Session clears what an earlier
    // start left behind.
    dashboard().setNewSessionBase("main");
    dashboard().setNewSessionRepository(Repository{"app", "/r/app", std::nullopt});
    commands().perform(AppCommand::newAgentSession);
    EXPECT_TRUE(dashboard().showsNewSession());
    EXPECT_EQ(dashboard().newSessionBase(), std::nullopt);
    EXPECT_EQ(dashboard().newSessionRepository(), std::nullopt);
    commands().perform(AppCommand::openRepository);
    EXPECT_TRUE(dashboard().showsRepositoryFinder());

    auto own = ownCommands();
    // Manage Sessions picks the settings pane and then opens settings too, so together with the
    // Settings command the count comes to 2.
    own->perform(AppCommand::manageSessions);
    EXPECT_EQ(defaults().string("settingsPane"), "sessions");
    own->perform(AppCommand::settings);
    own->perform(AppCommand::quit);
    EXPECT_EQ(settingsOpened, 2);
    EXPECT_EQ(quitRequests, 1);

    // The main window's entry opens the real settings window.
    commands().perform(AppCommand::settings);
    ASSERT_NE(app->settings().window(), nullptr);
    EXPECT_TRUE(app->settings().window()->isVisible());
    // Closed again so that the window is not still open when the application is taken down.
    app->settings().window()->close();
}

// A view that finds text itself, with a field inside it.
class FindingView : public QWidget, public TextFindable {
public:
    // Notes each action it is offered and answers with takes. The focus is put on the inner field,
    // so a command reaches this view by going up from the focused widget, and the answer false
    // passes it on.
    explicit FindingView(bool takes) : takes_(takes) {
        auto* layout = new QHBoxLayout(this);
        field = new QLineEdit(this);
        layout->addWidget(field);
    }
    bool performTextFinderAction(TextFinderAction action) override {
        offered.push_back(action);
        return takes_;
    }
    QLineEdit* field;
    std::vector<TextFinderAction> offered;

private:
    bool takes_;
};

// Shows and activates the window first, since keyboard focus arrives only in an active window. The
// ASSERT macros need a void function and return from this helper alone, so a failure is recorded
// while the calling test goes on.
void focus(QWidget* widget) {
    widget->window()->show();
    widget->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(widget->window()));
    widget->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == widget; }));
}

TEST_F(AppCommandsTest, FindGoesToAFocusedFinderBeforeTheReviewScreen) {
    auto commands = ownCommands();
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* finder = new FindingView(true);
    auto* declining = new FindingView(false);
    auto* plain = new QLineEdit;
    // The list type is written out because the three pointers have different classes. Adding them
    // to the layout makes host their parent, which deletes them.
    for (auto* widget : std::initializer_list<QWidget*>{finder, declining, plain})
        layout->addWidget(widget);

    focus(finder->field);
    commands->perform(AppCommand::find);
    commands->perform(AppCommand::findNext);
    commands->perform(AppCommand::findPrevious);
    EXPECT_EQ(finder->offered,
              (std::vector<TextFinderAction>{TextFinderAction::showFindInterface, TextFinderAction::nextMatch,
                                             TextFinderAction::previousMatch}));
    // The finder took all three actions, so no counter may have been created.
    for (const char* counter : {"reviewFindRequest", "reviewFindNextRequest", "reviewFindPreviousRequest"})
        EXPECT_FALSE(defaults().contains(counter)) << counter;

    // A finder in the chain that does not take it, or none at all: the review screen's counters.
    focus(declining->field);
    commands->perform(AppCommand::find);
    // The view was asked before the command fell through to the review counter.
    EXPECT_EQ(declining->offered, std::vector<TextFinderAction>{TextFinderAction::showFindInterface});
    focus(plain);
    commands->perform(AppCommand::findPrevious);
    EXPECT_EQ(defaults().integer("reviewFindRequest"), 1);
    EXPECT_EQ(defaults().integer("reviewFindPreviousRequest"), 1);
    EXPECT_FALSE(defaults().contains("reviewFindNextRequest"));
}

// The key press has to travel through the installed menu's shortcut, so the commands are placed in
// the window's own menu bar and the text has the focus.
TEST_F(AppCommandsTest, CtrlFInATextViewOpensItsOwnFindBar) {
    QMainWindow window;
    auto commands = ownCommands(&window);
    commands->install(*window.menuBar());
    auto* text = new SelectableTextView({});
    text->setText(QStringLiteral("one two one"));
    window.setCentralWidget(text);
    focus(text->textView());
    EXPECT_FALSE(text->findBar()->isVisible());
    QTest::keyClick(text->textView(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(text->findBar()->isVisible());
    // The find bar took the command, so the review screen must not have been asked as well.
    EXPECT_FALSE(defaults().contains("reviewFindRequest"));
}

// Calls perform() directly, because a QLineEdit answers Ctrl+A, Ctrl+X and Ctrl+Z by itself and
// key presses would pass without the commands.
TEST_F(AppCommandsTest, EditEntriesGoToTheFocusedWidget) {
    auto commands = ownCommands();
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* field = new QLineEdit(QStringLiteral("branch name"));
    layout->addWidget(field);
    focus(field);
    commands->perform(AppCommand::selectAll);
    EXPECT_EQ(field->selectedText(), "branch name");
    commands->perform(AppCommand::cut);
    EXPECT_EQ(field->text(), "");
    commands->perform(AppCommand::undo);
    EXPECT_EQ(field->text(), "branch name");
}

// Appends across calls, so sent holds everything the terminal has passed on since the test began.
class RecordingDelegate : public TerminalViewDelegate {
public:
    void send(TerminalView&, std::span<const std::uint8_t> bytes) override {
        sent.append(bytes.begin(), bytes.end());
    }
    std::string sent;
};

// The shortcuts change with the focus: Clear Shell is Ctrl+K outside the terminal and Ctrl+Shift+K
// inside it. The counter shows which presses reached a command, and the delegate shows which
// reached the terminal.
TEST_F(AppCommandsTest, InsideATerminalCtrlKeysBelongToTheTerminalAndCommandsTakeCtrlShift) {
    QMainWindow window;
    auto commands = ownCommands(&window);
    commands->install(*window.menuBar());
    auto* body = new QWidget;
    auto* layout = new QHBoxLayout(body);
    auto* terminal = new TerminalView;
    RecordingDelegate delegate;
    terminal->setTerminalDelegate(&delegate);
    auto* other = new QWidget;
    // A plain QWidget has no focus policy by default. This one gives the focus a place outside the
    // terminal.
    other->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(terminal);
    layout->addWidget(other);
    window.setCentralWidget(body);
    window.resize(600, 300);

    focus(other);
    EXPECT_FALSE(commands->isTerminalFocused());
    QTest::keyClick(other, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(defaults().integer("clearShellRequest"), 1);

    focus(terminal);
    EXPECT_TRUE(commands->isTerminalFocused());
    EXPECT_EQ(commands->action(AppCommand::clearShell)->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    QTest::keyClick(terminal, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(terminal, Qt::Key_Q, Qt::ControlModifier);
    // Ctrl with a letter gives its place in the alphabet as a control byte: K is 11, or 0x0b, and
    // Q is 17, or 0x11. The counter stays at 1 and nothing quits.
    EXPECT_EQ(delegate.sent, "\x0b\x11");
    EXPECT_EQ(defaults().integer("clearShellRequest"), 1);
    EXPECT_EQ(quitRequests, 0);

    // With Shift added the same keys are commands: the counter goes from 1 to 2, quit is requested
    // once, and no further bytes are sent.
    QTest::keyClick(terminal, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(terminal, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(defaults().integer("clearShellRequest"), 2);
    EXPECT_EQ(quitRequests, 1);
    EXPECT_EQ(delegate.sent, "\x0b\x11");

    focus(other);
    EXPECT_FALSE(commands->isTerminalFocused());
    EXPECT_EQ(commands->action(AppCommand::clearShell)->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));
    // delegate is declared after window and so is destroyed before it, while the terminal lives
    // until window goes. Detaching keeps the terminal from holding a dangling pointer in between.
    terminal->setTerminalDelegate(nullptr);
}

} // namespace
} // namespace corvanta::testing
