#pragma once

// The whole application against the real quolt on a private tmux socket, the sudo stand-in and real
// git: a repository with linked worktrees in the rig's shared workspace, agents started by the
// application's own session service, and past Claude transcripts in the rig's sandbox home. The
// "claude" of the panes is a script of the test; by default it notes each start in `invocations`
// (the working directory, then the arguments) and plays the fixtures' stand-in, which then waits.

#include "AppTests/Support/AppRig.h"
#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Shell/CorvantaApp.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <QCoroTask>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace corvanta::testing {

class LiveSessionFixture : public QuoltServerFixture {
protected:
    void SetUp() override {
        QuoltServerFixture::SetUp();
        invocations = root / "invocations";
        writeAgent("");
        writeScript("gh", "exit 1\n"); // the machine's own gh is never asked
        change("SHARED_WORKSPACE", rig.environment.paths.sharedWorkspace);
        std::filesystem::create_directories(rig.environment.paths.eventsDirectory());
        app = std::make_unique<CorvantaApp>(rig.environment);
        window().resize(1280, 720);
        window().show();
        ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }));
        app->dependencies().errorLog.clear(); // the one log of the process: left over from other tests
    }
    void TearDown() override {
        if (app) {
            window().close();
            processEventsUntil([&] { return *view().runningTasks() == 0; });
            app->dependencies().hookInstallation().waitForFinished();
            app.reset();
        }
        QuoltServerFixture::TearDown();
    }

    // The panes' "claude": notes its start, runs `before` (shell lines), then plays the stand-in,
    // which waits for a line.
    void writeAgent(const std::string& before) {
        const std::string standIn = std::string(CORVANTA_FIXTURES_DIR) + "/Agents/bin/claude";
        writeScript("claude", "echo \"$PWD $*\" >>'" + invocations + "'\n" + before +
                                  "CORVANTA_FAKE_HOOK_EVENTS=pause exec '" + standIn + "' \"$@\"\n");
    }
    // The agents started, one line each; the version probes of the host are left out.
    std::string invoked() const {
        std::string starts;
        std::istringstream lines(std::filesystem::exists(invocations) ? readFile(invocations) : "");
        for (std::string line; std::getline(lines, line);)
            if (!line.ends_with(" --version"))
                starts += line + "\n";
        return starts;
    }

    MainWindow& window() { return app->mainWindow(); }
    RootView& view() { return window().rootView(); }
    DashboardModel& dashboard() { return *app->dependencies().dashboard; }
    const SessionService& service() { return app->dependencies().service; }
    const ErrorLog& errors() { return app->dependencies().errorLog; }

    std::string repository() const { return rig.repositoriesDirectory() + "/app"; }
    // A linked worktree of the repository on a new branch; its path.
    std::string worktree(const std::string& branch) {
        if (!std::filesystem::exists(repository())) {
            std::filesystem::create_directories(repository());
            git.git(repository(), {"init", "-q", "-b", "main"});
            git.configure(repository());
            git.commitFile(repository(), "README", "hello\n", "Initial commit");
        }
        const std::string path = rig.environment.paths.sharedWorkspace + "/worktrees/app/" + branch;
        git.git(repository(), {"worktree", "add", "-q", "-b", branch, path});
        git.recordWorktree(path, repository()); // as the host records the worktrees it makes
        return path;
    }
    // A worktree with an agent started in it; its path. The session's name is in `names`.
    std::string launch(const std::string& branch) {
        auto path = worktree(branch);
        auto launching = service();
        launching.runners = {std::make_shared<ClaudeCodeRunner>()};
        launching.hostToolFolders = {root / "bin"};
        launching.sandboxProblem = {}; // the sudo stand-in plays the sandbox user
        names[path] = launching.launchAgent(Worktree{"app", repository(), branch, path}, "Start",
                                            AgentKind::claudeCode, {});
        return path;
    }
    // A past Claude conversation of the worktree, last changed at `seconds`.
    void pastConversation(const std::string& path, const std::string& id, std::int64_t seconds) {
        auto folder = *ClaudeCodeRunner().transcriptDirectory(path, rig.environment.paths.sandboxHome);
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/" + id + ".jsonl";
        writeFile(file, R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":)" +
                            Json("Work " + id).dump() + "}]}}\n");
        timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    // The row as a fresh reading lists it: panes read, the repository read again from git.
    std::optional<WorktreeItem> read(const std::string& path) {
        QCoro::waitFor(dashboard().refresh(repository(), true));
        return listed(path);
    }
    std::optional<WorktreeItem> listed(const std::string& path) {
        for (const auto& group : dashboard().groups())
            for (const auto& item : group.items)
                if (item.worktree.path == path)
                    return item;
        return std::nullopt;
    }
    static bool runs(const std::optional<WorktreeItem>& row) {
        return row && row->session && row->session->status == SessionStatus::running;
    }
    // The session names the server lists.
    std::vector<std::string> serverSessions() {
        std::vector<std::string> found;
        for (const auto& pane : client().panes())
            found.push_back(pane.sessionName);
        return found;
    }

    AppRig rig;
    GitSandbox git;
    std::unique_ptr<CorvantaApp> app;
    std::map<std::string, std::string> names;
    std::string invocations;
};

} // namespace corvanta::testing
