// The started application ended by SIGTERM (log-out, shutdown, `kill`) as by its own quit: the typing
// of an edit a program still waits for is kept in a copy, the process ends by itself, and the next
// start says where the copy is. The window runs on an X server of its own (Xvfb), where the test types
// into it as the user does; it keeps to the test's folders.

#include "AppTests/Support/AppRig.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "TestSupport/ScratchGit.h"
#include "TestSupport/StartedApplication.h"

#include <QProcess>
#include <QStandardPaths>
#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

namespace corvanta::testing {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An X server of its own; `name` is empty, with the reason in `failure`, when it did not start.
class XServer {
public:
    XServer() {
        server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x900x24"});
        processEventsUntil([&] { return server_.canReadLine() || server_.state() == QProcess::NotRunning; },
                           20000);
        const auto number = QString::fromUtf8(server_.readLine()).trimmed();
        if (number.isEmpty())
            failure = "Xvfb did not start: " + server_.readAllStandardError().toStdString();
        else
            name = ":" + number;
    }
    ~XServer() {
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }
    QString name;
    std::string failure;

private:
    QProcess server_;
};

class QuitOnSignal : public ::testing::Test {
protected:
    void SetUp() override {
        testApplication();
        for (const char* program : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(program).isEmpty())
                GTEST_SKIP() << program << " is not installed (scripts/install-dependencies.sh installs it)";
        display = std::make_unique<XServer>();
        if (display->name.isEmpty())
            GTEST_SKIP() << display->failure;
        environment = startedApplicationEnvironment(folder.string());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display->name);
        environment.remove("WAYLAND_DISPLAY");
        // The Messages tab's lines also go to the performance log's message file, which the test reads.
        environment.insert("CORVANTA_PERFORMANCE_LOG", "1");
        const auto noBus = QString::fromStdString("unix:path=" + (folder / "no-bus"));
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", noBus);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", noBus);

        repository = folder / "repos/api";
        fs::create_directories(repository);
        git(repository, {"init", "-q", "-b", "main"});
        git(repository, {"commit", "-q", "--allow-empty", "-m", "first"});
        fs::create_directories(folder / "config/Corvanta");
        std::ofstream(folder / "config/Corvanta/defaults.json") << nlohmann::json{
            {"repositoriesDirectory", folder / "repos"},
            {"worktreesDirectory", folder / "worktrees"}}.dump();
        const auto home = environment.value("HOME").toStdString();
        ASSERT_TRUE(home.starts_with(folder.string()))
            << "the started window would use the real home " << home;
        spool = WorkspacePaths::make("", "", "", "", home + "/.corvanta").editsDirectory();
        copies = folder / "data/Corvanta/unsaved-edits";
        messages = folder / "performance/messages.log";
    }

    void TearDown() override {
        if (window.state() != QProcess::NotRunning) {
            window.kill();
            window.waitForFinished();
        }
    }

    void start() {
        window.setProcessEnvironment(environment);
        window.setWorkingDirectory(QString::fromStdString(folder.string()));
        window.start(QString::fromUtf8(CORVANTA_APP_PATH), {});
        ASSERT_TRUE(window.waitForStarted(10000));
        // Shown, and so answering its command line.
        ASSERT_TRUE(processEventsUntil([&] { return windowFrame().has_value(); }, 60000));
    }

    // Asks the running window over its command line and waits for the answer: everything it was
    // handed before (keys, files read) has been taken in by then.
    void roundTrip() {
        QProcess ask;
        ask.setProcessEnvironment(environment);
        ask.start(QString::fromUtf8(CORVANTA_APP_PATH), {"repositories"});
        ASSERT_TRUE(processEventsUntil([&] { return ask.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(ask.exitCode(), 0) << ask.readAllStandardError().toStdString();
    }

    // Ends the window with `signal` and waits for it to go; whether it ended by itself.
    bool endWith(int signal) {
        ::kill(static_cast<pid_t>(window.processId()), signal);
        EXPECT_TRUE(processEventsUntil([&] { return window.state() == QProcess::NotRunning; }, 60000));
        return window.exitStatus() == QProcess::NormalExit && window.exitCode() == 0;
    }

    QString xdotool(const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start("xdotool", arguments);
        processEventsUntil([&] { return tool.state() == QProcess::NotRunning; }, 20000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    // The frame of the largest shown window of the application: x, y, width, height.
    std::optional<std::array<int, 4>> windowFrame() {
        std::optional<std::array<int, 4>> largest;
        for (const auto& id :
             xdotool({"search", "--onlyvisible", "--pid", QString::number(window.processId())})
                 .split('\n', Qt::SkipEmptyParts)) {
            std::array<int, 4> frame{};
            for (const auto& line : xdotool({"getwindowgeometry", "--shell", id}).split('\n')) {
                const auto pair = line.split('=');
                if (pair.size() != 2)
                    continue;
                const std::map<QString, int> at{{"X", 0}, {"Y", 1}, {"WIDTH", 2}, {"HEIGHT", 3}};
                if (auto found = at.find(pair[0]); found != at.end())
                    frame[static_cast<std::size_t>(found->second)] = pair[1].toInt();
            }
            if (!largest || frame[2] * frame[3] > (*largest)[2] * (*largest)[3])
                largest = frame;
        }
        return largest;
    }

    std::vector<fs::path> keptCopies() const {
        std::vector<fs::path> found;
        if (fs::is_directory(copies))
            for (const auto& entry : fs::directory_iterator(copies))
                found.push_back(entry.path());
        return found;
    }

    std::vector<std::string> messageLines(const std::string& containing) const {
        std::vector<std::string> found;
        std::istringstream lines(contents(messages));
        for (std::string line; std::getline(lines, line);)
            if (line.find(containing) != std::string::npos)
                found.push_back(line);
        return found;
    }

    TemporaryDirectory folder;
    std::unique_ptr<XServer> display;
    QProcessEnvironment environment;
    std::string repository;
    std::string spool;
    fs::path copies;
    fs::path messages;
    QProcess window;
};

TEST_F(QuitOnSignal, ATerminatedWindowKeepsAWaitingEditsTypingAndTheNextStartSaysWhere) {
    const std::string message = repository + "/.git/COMMIT_EDITMSG";
    std::ofstream(message) << "Subject\n";
    // The window has read the program's file once the file is closed after reading.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, message.c_str(), IN_CLOSE_NOWRITE), 0);
    const auto wasRead = [&] {
        alignas(inotify_event) char buffer[4096];
        return ::read(watch, buffer, sizeof buffer) > 0;
    };

    start();
    roundTrip();
    // A `git commit` in a shell tab of the main checkout waits for its message (this process stands
    // for it, alive while the edit waits).
    fs::create_directories(spool);
    std::ofstream(spool + "/commit.partial") << nlohmann::json{
        {"kind", "edit"},
        {"path", message},
        {"workingDirectory", repository},
        {"processIdentifier",
         static_cast<int>(getpid())}}.dump();
    fs::rename(spool + "/commit.partial", spool + "/commit.request");
    ASSERT_TRUE(processEventsUntil([&] { return fs::exists(spool + "/commit.open") && wasRead(); }, 60000));
    ::close(watch);
    roundTrip();

    // The waiting edit fills the utility pane on the right: a click below its text puts the cursor at
    // the end, and the user types there.
    const auto frame = windowFrame();
    ASSERT_TRUE(frame);
    const auto [x, y, width, height] = *frame;
    xdotool({"mousemove", "--sync", QString::number(x + width - 120), QString::number(y + height * 2 / 3),
             "click", "1"});
    xdotool({"type", "--delay", "20", "and the body"});
    roundTrip();

    EXPECT_TRUE(endWith(SIGTERM)) << "ended by the signal, not by its quit: " << window.exitCode();
    const auto kept = keptCopies();
    ASSERT_EQ(kept.size(), 1u) << window.readAllStandardError().toStdString();
    EXPECT_NE(contents(kept.front()).find("and the body"), std::string::npos) << contents(kept.front());
    // The program's file is left for its answer.
    EXPECT_EQ(contents(message), "Subject\n");
    EXPECT_EQ(messageLines("were kept in " + kept.front().string()).size(), 1u) << contents(messages);

    // The next start says where the copy is, once.
    const auto said = "Your unsaved typing was kept in a copy in " + copies.string() + "; the newest is " +
                      kept.front().filename().string() + ".";
    for (int run = 0; run < 2; ++run) {
        start();
        roundTrip();
        EXPECT_TRUE(endWith(SIGTERM));
        EXPECT_EQ(messageLines(said).size(), 1u) << "after start " << run + 2 << ":\n" << contents(messages);
    }
}

} // namespace
} // namespace corvanta::testing
