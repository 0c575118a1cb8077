// A first run past the window, as a user with only the README walks it: a repository cloned by hand
// into the shared workspace and found with Refresh, an agent started from its plus button that asks
// for input, is answered and finishes, its file reviewed and committed under the account's own git
// name, the settings window, and the windows closed: every child of the application ends, the
// terminal server stays as the sandbox user with the agent in it, and a new start shows the agent's
// row again. A picture of the window at each step is written into the build folder.

#include "AppTests/Support/SandboxedAppFixture.h"
#include "AppTests/Support/WindowPictures.h"
#include "CorvantaUI/Controls/BusyButton.h"
#include "ReviewFeature/Review/ReviewFooterView.h"
#include "ReviewFeature/Review/ReviewIconButton.h"
#include "ReviewFeature/Review/ReviewModel.h"
#include "ReviewFeature/Review/ReviewToolbar.h"
#include "ReviewFeature/Review/ReviewView.h"
#include "Settings/SettingsView.h"
#include "Utility/SwitchedUtility.h"
#include "Utility/UtilityPane.h"

#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace corvanta::testing {
namespace {

// The command line of each process of an account.
std::vector<std::string> commandLinesOf(uid_t user) {
    std::vector<std::string> lines;
    for (int pid : processesOf(user)) {
        auto line = procFileText("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// The command lines of this process's children.
std::string childCommandLines() {
    std::string text;
    for (int pid : childProcesses()) {
        auto line = procFileText("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        text += std::to_string(pid) + ": " + line + "\n";
    }
    return text;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

std::vector<std::string> shownPaths(const ReviewModel& model) {
    std::vector<std::string> found;
    for (const auto& file : model.files())
        found.push_back(file.path);
    return found;
}

class FirstRunRoad : public SandboxedAppFixture {
protected:
    FirstRunRoad() { withNotificationBus = false; }

    void SetUp() override {
        // What the README asks of a new account before its first commit.
        writeFile(std::getenv("GIT_CONFIG_GLOBAL"),
                  "[user]\n\tname = Ann Example\n\temail = ann@example.com\n");
        SandboxedAppFixture::SetUp();
    }

    // The sandbox user's "claude": reports its start and the prompt, asks leave to write a file and
    // waits for the answer, writes the file and stops, then waits at its prompt as a finished agent
    // does.
    void installAskingAgent() {
        installAgent(
            "#!/bin/sh\n"
            "[ \"${1:-}\" = --version ] && exec \"$HOME/stand-in/bin/claude\" \"$@\"\n"
            // A terminal agent takes the whole screen.
            "printf '\\033[H\\033[2J'\n"
            "CORVANTA_FAKE_HOOK_EVENTS='SessionStart UserPromptSubmit PermissionRequest' "
            "\"$HOME/stand-in/bin/claude\" \"$@\"\n"
            "printf 'May I write notes.txt? [y/n] '\n"
            "IFS= read -r answer\n"
            "[ \"$answer\" = y ] || exit 1\n"
            "printf 'Notes the agent wrote.\\n' > notes.txt\n"
            "echo agent-wrote-notes\n"
            "CORVANTA_FAKE_HOOK_EVENTS='PostToolUse Stop pause' exec \"$HOME/stand-in/bin/claude\" \"$@\"\n",
            "");
    }

    // The window's menu entry of that title.
    QAction* menuEntry(const QString& title) {
        for (auto* action : window().findChildren<QAction*>())
            if (action->text() == title)
                return action;
        return nullptr;
    }
    // Presses the keys the menu shows for the entry, where the keyboard focus is.
    void pressKeysOf(const QString& title) {
        auto* action = menuEntry(title);
        ASSERT_NE(action, nullptr) << title.toStdString();
        ASSERT_FALSE(action->shortcut().isEmpty()) << title.toStdString();
        QWidget* focus = QApplication::focusWidget();
        QTest::keySequence(focus ? focus : &window(), action->shortcut());
    }

    ReviewView* reviewScreen(const std::string& path) {
        ReviewView* found = nullptr;
        processEventsUntil(
            [&] {
                auto* switched = view().utilityView()->switchedLayer();
                found = switched ? qobject_cast<ReviewView*>(switched->reviewLayer()) : nullptr;
                return found && found->worktreePath() == path && found->isVisible();
            },
            sandboxStepBound);
        return found;
    }

    // The agent sessions the terminal server lists, asked through a client of the test's own.
    std::vector<std::string> serverSessions() {
        std::vector<std::string> names;
        if (auto panes = makeService().fetchPanes())
            for (const auto& pane : *panes)
                names.push_back(pane.sessionName);
        return names;
    }
};

TEST_F(FirstRunRoad, ARepositoryAddedByHandToACommittedAgentChangeTheSettingsAndAClosedWindow) {
    installAskingAgent();

    // 1. Cloned by hand into the workspace's repositories folder; Worktree ▸ Refresh lists it with
    // its main checkout's row.
    const auto repository = makeRepository("app");
    ASSERT_NO_FATAL_FAILURE(refreshUntilListed(repository));
    ASSERT_TRUE(processEventsUntil([&] { return sidebar().row(repository) != nullptr; }, sandboxStepBound))
        << "no row for the main checkout";
    takePicture(window(), {sidebar().header(repository), sidebar().row(repository)},
                "FirstRunRoad-1-RepositoryAdded.png");

    // 2. Started from the plus button; the agent asks, and its row and strip say it needs input.
    ASSERT_NO_FATAL_FAILURE(startFromTheForm(repository, QStringLiteral("Write the notes")));
    ASSERT_NO_FATAL_FAILURE(awaitLaunchedRow(repository));
    const auto row = *dashboard().selection();
    const auto path = row.worktree.path;
    const auto name = row.session->name;
    ASSERT_TRUE(terminalShows(path, "May I write notes.txt? [y/n]")) << terminalText(path);
    ASSERT_TRUE(follows(path, "questionmark.circle.fill", "Needs input")) << rowSymbol(path).toStdString();
    takePicture(window(), {sidebar().row(path), strip(path), terminal(path)},
                "FirstRunRoad-2-NeedsInput.png");
    typeLine(path, QStringLiteral("y"));

    // 3. Answered, it writes its file and finishes.
    ASSERT_TRUE(terminalShows(path, "agent-wrote-notes")) << terminalText(path);
    ASSERT_TRUE(follows(path, "checkmark.circle.fill", "Done")) << rowSymbol(path).toStdString();
    takePicture(window(), {sidebar().row(path), strip(path), terminal(path)}, "FirstRunRoad-3-Finished.png");

    // 4. View ▸ Review's keys show the review, which was read when the session started; its refresh
    // button reads the agent's file. A commit takes it under the account's own git name, and the
    // review clears.
    ASSERT_NO_FATAL_FAILURE(pressKeysOf(QStringLiteral("Review")));
    auto* screen = reviewScreen(path);
    ASSERT_NE(screen, nullptr) << "the review did not open on the agent's worktree";
    auto& model = screen->model();
    auto* toolbar = screen->findChild<ReviewToolbar*>();
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return toolbar->refreshButton()->isEnabled(); }, sandboxStepBound));
    QTest::mouseClick(toolbar->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return shownPaths(model) == std::vector<std::string>{"notes.txt"}; },
                                   sandboxStepBound))
        << ::testing::PrintToString(shownPaths(model));
    EXPECT_TRUE(toolbar->scopeButton(ReviewScope::uncommitted)->isOn());
    auto* footer = screen->footer();
    ASSERT_NE(footer, nullptr);
    takePicture(window(), {screen, footer}, "FirstRunRoad-4-Review.png");
    QTest::mouseClick(footer->subjectField(), Qt::LeftButton);
    QTest::keyClicks(footer->subjectField(), QStringLiteral("Add the agent's notes"));
    ASSERT_TRUE(footer->commitButton()->isEnabled());
    QTest::mouseClick(footer->commitButton(), Qt::LeftButton);
    auto lastCommit = [&] {
        return git.git(repository, {"log", "-1", "--format=%s|%an|%ae", row.worktree.branch, "--"});
    };
    ASSERT_TRUE(processEventsUntil(
        [&] { return lastCommit() == "Add the agent's notes|Ann Example|ann@example.com\n"; },
        sandboxStepBound))
        << lastCommit() << model.status().value_or("");
    EXPECT_EQ(git.git(repository, {"show", row.worktree.branch + ":notes.txt"}), "Notes the agent wrote.\n");
    ASSERT_TRUE(processEventsUntil([&] { return model.files().empty() && model.commitMessage().empty(); },
                                   sandboxStepBound))
        << ::testing::PrintToString(shownPaths(model)) << " / " << model.commitMessage();
    EXPECT_FALSE(model.status()) << *model.status();
    EXPECT_TRUE(footer->subjectField()->text().isEmpty());
    // The button's busy face fades out before the picture.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return !footer->commitButton()->isBusy() &&
                   footer->commitButton()->findChildren<QPropertyAnimation*>().isEmpty();
        },
        sandboxStepBound));
    takePicture(window(), {screen}, "FirstRunRoad-4-Committed.png");

    // 5. Settings… opens the settings window on its first page.
    ASSERT_NO_FATAL_FAILURE(pressKeysOf(QStringLiteral("Settings…")));
    ASSERT_TRUE(processEventsUntil(
        [&] { return app->settings().window() && app->settings().window()->isVisible(); }));
    QPointer<QWidget> settingsWindow = app->settings().window();
    EXPECT_EQ(settingsWindow->windowTitle().toStdString(), "Settings");
    auto* settings = settingsWindow->findChild<SettingsView*>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->shownPane(), "general");
    EXPECT_EQ(settings->tabs()->tabText(0).toStdString(), "General");
    takePicture(*settingsWindow, {settings->tabs()}, "FirstRunRoad-5-Settings.png");

    // 6. The windows closed in the application's own event loop, as `main` runs it: the main window
    // first leaves the application running with the settings window, and closing that one too ends
    // the loop.
    bool settingsOpenAfterMain = false;
    bool settingsClosed = false;
    std::optional<bool> lastClosedAfterSettings;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &window(),
                     [&] { lastClosedAfterSettings = settingsClosed; });
    QTimer::singleShot(0, &window(), [&] {
        window().close();
        settingsOpenAfterMain = settingsWindow && settingsWindow->isVisible();
        QTimer::singleShot(0, settingsWindow, [&] {
            settingsClosed = true;
            settingsWindow->close();
        });
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QApplication::exit(1); });
    bound.start(sandboxStepBound);
    EXPECT_EQ(QApplication::exec(), 0) << "the event loop went on after both windows closed";
    bound.stop();
    EXPECT_TRUE(settingsOpenAfterMain);
    EXPECT_EQ(lastClosedAfterSettings, std::optional<bool>(true));
    ASSERT_TRUE(processEventsUntil([&] { return *view().runningTasks() == 0; }, sandboxStepBound));
    app.reset();
    // Every child the application started has ended; the terminal server stays as the sandbox user,
    // and the agent in it runs on.
    EXPECT_TRUE(processEventsUntil([] { return childProcesses().empty(); }, sandboxStepBound))
        << "a child process outlived the application:\n"
        << childCommandLines();
    const auto sandboxProcesses = commandLinesOf(sandboxUID);
    EXPECT_TRUE(std::ranges::any_of(sandboxProcesses, [](const std::string& line) {
        return line.find("quolt") != std::string::npos && line.find(" git server ") == std::string::npos;
    })) << joined(sandboxProcesses);
    EXPECT_TRUE(std::ranges::any_of(serverSessions(), [&](const std::string& listed) {
        return listed == name;
    })) << joined(serverSessions());

    // Started again, the window lists the agent's row with its session.
    app = std::make_unique<CorvantaApp>(environment);
    app->dependencies().hookInstallation().waitForFinished();
    window().resize(1280, 760);
    window().show();
    ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }, sandboxStepBound));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            auto shown = listed(path);
            return shown && shown->session && shown->session->name == name && sidebar().row(path) != nullptr;
        },
        sandboxStepBound))
        << launchState();
    // The selection comes back too, and the agent's terminal shows the screen the server kept.
    ASSERT_TRUE(processEventsUntil(
        [&] { return dashboard().selection() && dashboard().selection()->worktree.path == path; },
        sandboxStepBound));
    ASSERT_TRUE(terminalShows(path, "agent-wrote-notes")) << terminalText(path);
    takePicture(window(), {sidebar().row(path), terminal(path)}, "FirstRunRoad-6-StartedAgain.png");
    // A clone made by hand has no recorded origin: the messages say so, and nothing else went wrong.
    expectOnlyUnrecordedOriginErrors("app", repository);
}

} // namespace
} // namespace corvanta::testing
