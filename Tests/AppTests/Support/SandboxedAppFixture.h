#pragma once

// The application built from its own dependencies over a temporary home, on a real sandbox under a
// throwaway account (the real terminal server inside it), the gh stand-in on the host's PATH and, when
// asked, a recording notification peer on a private session bus. The helpers drive the window through
// its widgets and keys, as a user does, and read back what the window shows.

#include "AppTests/Support/AppRig.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/Sandbox/SandboxAccountsFixture.h"
#include "CorvantaUI/Panes/TerminalPaneView.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/LaunchProgress.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "DashboardFeature/Launch/AgentSessionForm.h"
#include "DashboardFeature/Launch/PromptEditor.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/Controls/ChromelessButton.h"
#include "DashboardFeature/Sidebar/DashboardView.h"
#include "DashboardFeature/Sidebar/Rows/RepositoryHeader.h"
#include "DashboardFeature/Sidebar/Rows/SidebarRow.h"
#include "DashboardFeature/Sidebar/Rows/WorktreeRowView.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "Shell/AppDependencies.h"
#include "Shell/CorvantaApp.h"
#include "TestSupport/OwnEnvironment.h"
#include "TestSupport/PrivateNotificationBus.h"
#include "Window/AgentTerminalView.h"
#include "Window/MainWindow.h"
#include "Window/PrimaryColumn.h"
#include "Window/RootView.h"
#include "Window/SessionStrip.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QKeyEvent>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>

namespace corvanta::testing {

// How long any one step through the sandbox may take: each runs through sudo and the sandbox tool,
// often several times, and a machine busy with other tests can take a minute over what takes seconds
// alone.
constexpr int sandboxStepBound = 180000;

inline std::string screenText(const PaneTerminalView& view) {
    std::string text;
    for (const auto& row : view.snapshot().visibleRows)
        text += row.text + "\n";
    return text;
}

// Types text into a widget as key presses; letters outside ASCII, which QTest has no keys for, go as
// the text of a key event, as an input method hands them over.
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar character : text) {
        if (character.unicode() < 0x80) {
            QTest::keyClick(widget, character.toLatin1());
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// The processes of an account, by id.
inline std::vector<int> processesOf(uid_t user) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        int pid = std::atoi(entry.path().filename().c_str());
        struct stat info {};
        if (pid > 0 && stat(entry.path().c_str(), &info) == 0 && info.st_uid == user)
            found.push_back(pid);
    }
    return found;
}

class SandboxedAppFixture : public SandboxAccountsFixture {
protected:
    void SetUp() override {
        testApplication(); // before the bus, which needs the application object
        SandboxAccountsFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (withNotificationBus) {
            bus = std::make_unique<PrivateNotificationBus>(QStringList{"body"});
            ASSERT_FALSE(bus->address().isEmpty()) << "dbus-daemon did not start";
            change("DBUS_SESSION_BUS_ADDRESS", bus->address().toStdString());
        } else {
            // Never the machine's own session bus, and no bus started on demand either.
            change("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-session-bus"));
        }
        // gh answers nothing on this machine: every call fails, as for a user not signed in.
        std::filesystem::create_directories(root / "gh-log");
        change("GH_STANDIN_LOG", root / "gh-log");
        change("GH_STANDIN_ANSWERS", std::nullopt);
        const char* path = std::getenv("PATH");
        change("PATH", std::string(CORVANTA_FIXTURES_DIR) + "/gh/bin:" + (path ? path : "/usr/bin:/bin"));
        for (const char* name : {"TMUX", "TMUX_TMPDIR", "SV_SESSION_ID", "QUOLT_SESSION"})
            change(name, std::nullopt);

        environment.paths =
            WorkspacePaths::make(host, shared, home, root / "data/Corvanta/state.json", root / "app");
        environment.defaultsFile = root / "config/Corvanta/defaults.json";
        environment.resourceDirectory = root / "resources";
        makeOwnFolders(root.string());
        for (const auto& [name, value] : ownEnvironmentVariables(root.string()))
            environment.variables[name] = value;
        environment.variables["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (root / "no-system-bus");
        std::filesystem::create_directories(root / "data/Corvanta");
        std::filesystem::create_directories(root / "config/Corvanta");
        app = std::make_unique<CorvantaApp>(environment);
        app->dependencies().hookInstallation().waitForFinished();
        // The process has one session bus, made on first use: run alone (as ctest runs each test),
        // it is the private one.
        if (withNotificationBus) {
            auto session = QDBusConnection::sessionBus();
            if (!session.isConnected() ||
                !session.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")))
                GTEST_SKIP()
                    << "this process's session bus was made before the test's own; run the test alone";
        }
        window().resize(1280, 760);
        window().show();
        QApplication::setActiveWindow(&window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }, sandboxStepBound));
        app->dependencies().errorLog.clear(); // the one log of the process
    }

    void TearDown() override {
        if (app) {
            window().close();
            EXPECT_TRUE(processEventsUntil([&] { return *view().runningTasks() == 0; }, sandboxStepBound));
            app.reset();
        }
        bus.reset(); // its daemon is a child of the test
        EXPECT_TRUE(processEventsUntil([] { return childProcesses().empty(); }, sandboxStepBound))
            << "a child process outlived the window";
        const auto user = sandboxUID;
        SandboxAccountsFixture::TearDown();
        if (user != 0) {
            EXPECT_TRUE(processesOf(user).empty()) << "the terminal server outlived the sandbox";
        }
        for (const auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

    void change(const std::string& name, std::optional<std::string> value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

    // The sandbox user's "claude": `script` (a shell script), which finds the fixtures' stand-in as
    // "$HOME/stand-in/bin/claude"; `startFileLines` are what its zsh start file adds.
    void installAgent(const std::string& script, const std::string& startFileLines) {
        for (const char* folder : {"/bin", "/stand-in", "/stand-in/bin"})
            std::filesystem::create_directories(home + folder);
        const std::string fixtures = CORVANTA_FIXTURES_DIR;
        std::filesystem::copy_file(fixtures + "/Agents/bin/claude", home + "/stand-in/bin/claude");
        std::filesystem::copy_file(fixtures + "/Agents/claude-version.txt",
                                   home + "/stand-in/claude-version.txt");
        writeFile(home + "/bin/claude", script);
        writeFile(home + "/.zshenv", "export PATH=\"$HOME/bin:$PATH\"\n" + startFileLines);
        for (const char* path : {"/bin", "/bin/claude", "/stand-in", "/stand-in/bin", "/stand-in/bin/claude",
                                 "/stand-in/claude-version.txt", "/.zshenv"})
            handOver(home + path);
        chmod((home + "/bin/claude").c_str(), 0755);
        chmod((home + "/stand-in/bin/claude").c_str(), 0755);
    }

    MainWindow& window() { return app->mainWindow(); }
    RootView& view() { return window().rootView(); }
    DashboardModel& dashboard() { return *app->dependencies().dashboard; }
    DashboardView& sidebar() { return *view().sidebarList(); }

    std::optional<WorktreeItem> listed(const std::string& path) {
        for (const auto& group : dashboard().groups())
            for (const auto& item : group.items)
                if (item.worktree.path == path)
                    return item;
        return std::nullopt;
    }
    std::optional<std::string> placeholderPath(const std::string& repository) {
        for (const auto& group : dashboard().groups())
            for (const auto& item : group.items)
                if (item.worktree.repositoryPath == repository &&
                    item.worktree.path.find(Worktree::placeholderMarker) != std::string::npos)
                    return item.worktree.path;
        return std::nullopt;
    }
    // Whether a launch ended saying its session never appeared and is to be selected by hand.
    bool toldToSelectByHand() const {
        return std::ranges::any_of(narrations_, [](const auto& progress) {
            return !progress->steps().empty() &&
                   progress->steps().back().text.ends_with("never appeared in a listing; select it by hand");
        });
    }
    // Holds every launch's narration seen, so it can still be told after the launch has dropped it.
    void keepNarrations() {
        for (const auto& [path, progress] : dashboard().launchProgresses())
            if (std::find(narrations_.begin(), narrations_.end(), progress) == narrations_.end())
                narrations_.push_back(progress);
    }
    // What a launch that did not finish got to: its narration, the rows listed, the server's panes and
    // the messages.
    std::string launchState() {
        keepNarrations();
        std::string text;
        for (const auto& progress : narrations_)
            for (const auto& step : progress->steps())
                text +=
                    "step at " + std::to_string(step.startedAt.secondsSince1970) + ": " + step.text + "\n";
        for (const auto& [path, failure] : dashboard().launchFailures())
            text += "failed: " + path + "\n";
        for (const auto& group : dashboard().groups())
            for (const auto& item : group.items)
                text +=
                    "row: " + item.worktree.path + (item.session ? " with " + item.session->name : "") + "\n";
        if (const auto& selected = dashboard().selection())
            text += "selected: " + selected->worktree.path + "\n";
        if (auto panes = app->dependencies().service.fetchPanes())
            for (const auto& pane : *panes)
                text += "pane: " + pane.sessionName + " in " + pane.currentPath + "\n";
        for (const auto& entry : app->dependencies().errorLog.entries())
            text += "message: " + entry.message + "\n";
        return text;
    }
    // The symbol the row's leading icon shows; empty when the row is not listed.
    QString rowSymbol(const std::string& path) {
        auto* row = sidebar().row(path);
        auto* icon = row ? row->content()->findChild<QWidget*>(QStringLiteral("leadingIcon")) : nullptr;
        return icon ? icon->property("symbolName").toString() : QString();
    }
    PrimaryColumn* column(const std::string& path) {
        return qobject_cast<PrimaryColumn*>(view().columns()->pane(path));
    }
    SessionStrip* strip(const std::string& path) {
        auto* shown = column(path);
        return shown ? qobject_cast<SessionStrip*>(shown->strip()) : nullptr;
    }
    QString stripGlyph(const std::string& path) {
        auto* shown = strip(path);
        auto* glyph = shown ? shown->findChild<QWidget*>(QStringLiteral("stateGlyph")) : nullptr;
        return glyph ? glyph->accessibleName() : QString();
    }
    AgentTerminalView* terminal(const std::string& path) {
        auto* shown = column(path);
        return shown ? qobject_cast<AgentTerminalView*>(shown->pane()) : nullptr;
    }
    bool terminalShows(const std::string& path, const std::string& text) {
        return processEventsUntil(
            [&] {
                auto* shown = terminal(path);
                return shown && shown->pane() &&
                       screenText(*shown->pane()->terminal()).find(text) != std::string::npos;
            },
            sandboxStepBound);
    }
    std::string terminalText(const std::string& path) {
        auto* shown = terminal(path);
        return shown && shown->pane() ? screenText(*shown->pane()->terminal()) : "(no terminal)";
    }
    // Types a line into the agent's terminal, as keys.
    void typeLine(const std::string& path, const QString& line) {
        auto* view = terminal(path)->pane()->terminal();
        if (!line.isEmpty())
            typeText(view, line);
        QTest::keyClick(view, Qt::Key_Return);
    }
    // Waits until the row and the strip both show the state, by the application's own readings.
    bool follows(const std::string& path, const QString& symbol, const QString& glyph) {
        return processEventsUntil([&] { return rowSymbol(path) == symbol && stripGlyph(path) == glyph; },
                                  sandboxStepBound);
    }
    bool notified(const QString& title, const QString& body) {
        return processEventsUntil(
            [&] {
                return std::ranges::any_of(bus->server.received, [&](const ReceivedNotification& received) {
                    return received.title == title && received.body == body;
                });
            },
            sandboxStepBound);
    }
    std::string received() const {
        std::string text;
        for (const auto& notification : bus->server.received)
            text += notification.title.toStdString() + " | " + notification.body.toStdString() + "\n";
        return text;
    }
    bool serverLists(const std::string& name) {
        auto panes = app->dependencies().service.fetchPanes();
        return panes &&
               std::ranges::any_of(*panes, [&](const QuoltPane& pane) { return pane.sessionName == name; });
    }

    // A repository with a bare origin, cloned as the host account into the repositories folder, as
    // a user adds one by hand; its path.
    std::string makeRepository(const std::string& name) {
        const auto origin = git.makeBareRemote("origin.git");
        const auto seed = git.makeRepository("seed");
        git.git(seed.path, {"remote", "add", "origin", origin});
        git.git(seed.path, {"push", "-q", "origin", "main"});
        const std::string repository = shared + "/repositories/" + name;
        git.git(root.string(), {"clone", "-q", origin, repository});
        git.configure(repository);
        return repository;
    }
    // Refreshes with the menu's key and waits for the repository's header in the sidebar.
    void refreshUntilListed(const std::string& repository) {
        QTest::keyClick(&window(), Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(processEventsUntil([&] { return sidebar().header(repository) != nullptr; }))
            << "the refreshed sidebar does not list " << repository;
    }
    // The error entries a repository cloned by hand, whose origin was never recorded, brings: GitHub
    // is not asked about it and the launch does not fetch, each saying so and how to record the
    // origin. Every error entry is one of them, and the refusal of its issues is among them.
    void expectOnlyUnrecordedOriginErrors(const std::string& name, const std::string& repository) {
        const std::string refusal =
            "This repository has no recorded GitHub origin: " + repository +
            ". Corvanta asks GitHub nothing for it until you record where it comes "
            "from (\"Record origin\u2026\" in the menu of the repository's header in the "
            "sidebar; for a directory of your own, in the menu of its row).";
        const std::vector<std::string> sayings{
            "Open issues of " + name + ": " + refusal,
            "Open pull requests of " + name + ": " + refusal,
            name + ": Remotes not fetched: Corvanta has no recorded origin for `" + repository +
                "`, so the worktree starts from the branches as last fetched. \"Record origin\u2026\" in "
                "the menu of the repository's header in the sidebar records it.",
        };
        bool refused = false;
        for (const auto& entry : app->dependencies().errorLog.entries()) {
            if (!entry.isError)
                continue;
            EXPECT_TRUE(std::ranges::find(sayings, entry.message) != sayings.end()) << entry.message;
            refused = refused || entry.message == sayings.front();
        }
        EXPECT_TRUE(refused) << "the issues' refusal for " << name << " was not said";
    }
    // Refreshes, opens the new-session pane from the repository's plus button, types the prompt and
    // starts it with Ctrl+Return.
    void startFromTheForm(const std::string& repository, const QString& prompt) {
        ASSERT_NO_FATAL_FAILURE(refreshUntilListed(repository));
        sidebar().header(repository)->newSessionButton()->click();
        AgentSessionForm* form = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            for (auto* found : window().findChildren<AgentSessionForm*>())
                if (found->isVisible() && found->repository() && found->repository()->path == repository)
                    form = found;
            return form != nullptr;
        }));
        form->editor()->setFocus();
        typeText(form->editor(), prompt);
        QTest::keyClick(form->editor(), Qt::Key_Return, Qt::ControlModifier);
    }
    // Waits for the launch's placeholder row, then for the agent's own row to be listed and selected;
    // where the launch leaves the choice to the user, selects the row as a user does.
    void awaitLaunchedRow(const std::string& repository) {
        std::optional<std::string> placeholder;
        ASSERT_TRUE(processEventsUntil(
            [&] {
                placeholder = placeholderPath(repository);
                return placeholder && sidebar().row(*placeholder) != nullptr;
            },
            sandboxStepBound))
            << "no placeholder row";
        auto agentRowSelected = [&] {
            const auto& selected = dashboard().selection();
            return selected && selected->session && selected->worktree.repositoryPath == repository &&
                   selected->worktree.path.find(Worktree::placeholderMarker) == std::string::npos;
        };
        ASSERT_TRUE(processEventsUntil(
            [&] {
                keepNarrations();
                return agentRowSelected() || toldToSelectByHand();
            },
            sandboxStepBound))
            << launchState();
        if (agentRowSelected())
            return;
        std::cerr << "the launch left the selection to the user:\n" << launchState();
        std::optional<std::string> agentRow;
        ASSERT_TRUE(processEventsUntil(
            [&] {
                for (const auto& group : dashboard().groups())
                    for (const auto& item : group.items)
                        if (item.session && item.worktree.repositoryPath == repository)
                            agentRow = item.worktree.path;
                return agentRow && sidebar().row(*agentRow);
            },
            sandboxStepBound))
            << launchState();
        QTest::mouseClick(sidebar().row(*agentRow), Qt::LeftButton, {}, QPoint(40, 5));
        ASSERT_TRUE(processEventsUntil(agentRowSelected)) << launchState();
    }

    // Whether the application gets a private session bus with a recording notification peer. Without
    // one it reaches no session bus at all, and the test may run with others in one process.
    bool withNotificationBus = true;
    GitSandbox git;
    // The application's environment, for a test that starts it again.
    AppEnvironment environment;
    std::unique_ptr<PrivateNotificationBus> bus;
    std::unique_ptr<CorvantaApp> app;

private:
    std::map<std::string, std::optional<std::string>> saved_;
    std::vector<std::shared_ptr<LaunchProgress>> narrations_;
};

} // namespace corvanta::testing
