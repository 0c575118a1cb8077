// The main window's placement on a real X server (Xvfb) with a window manager (openbox): the window
// runs in a child process on the xcb platform, since this executable's own windows are offscreen.

#include "AppTests/Support/AppRig.h"
#include "CorvantaData/Platform/FileUserDefaults.h"
#include "System/WindowPlacement.h"
#include "TestSupport/StartedApplication.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::testing {
namespace {

// An X server of its own with a window manager. `installed` is false where Xvfb, openbox or xprop is
// missing; `name` is the display once both run, else empty with the reason in `failure`.
class XDisplay {
public:
    explicit XDisplay(const QStringList& screens) {
        installed = !QStandardPaths::findExecutable("Xvfb").isEmpty() &&
                    !QStandardPaths::findExecutable("openbox").isEmpty() &&
                    !QStandardPaths::findExecutable("xprop").isEmpty();
        // Two servers starting at once may reach for the same display number: the loser tries again.
        for (int attempt = 0; installed && name.isEmpty() && attempt < 3; ++attempt)
            start(screens);
    }
    ~XDisplay() { stop(); }

    bool installed = false;
    QString name;
    std::string failure;

private:
    void start(const QStringList& screens) {
        stop();
        QStringList arguments{"-displayfd", "1", "-nolisten", "tcp"};
        for (int index = 0; index < screens.size(); ++index)
            arguments << "-screen" << QString::number(index) << screens[index] + "x24";
        server_.start("Xvfb", arguments);
        processEventsUntil([&] { return server_.canReadLine() || server_.state() == QProcess::NotRunning; });
        auto number = QString::fromUtf8(server_.readLine()).trimmed();
        if (number.isEmpty()) {
            failure = "Xvfb did not start: " + server_.readAllStandardError().toStdString();
            return;
        }
        auto display = ":" + number;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        manager_.setProcessEnvironment(environment);
        manager_.start("openbox", {"--sm-disable"});
        // The manager announces itself on the root window once it manages the screen.
        bool managed = processEventsUntil([&] {
            if (manager_.state() == QProcess::NotRunning)
                return true;
            QProcess probe;
            probe.setProcessEnvironment(environment);
            probe.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            probe.waitForFinished();
            return probe.readAllStandardOutput().contains("window id");
        });
        if (managed && manager_.state() != QProcess::NotRunning)
            name = display;
        else
            failure = "openbox did not take the display: " + manager_.readAllStandardError().toStdString();
    }
    void stop() {
        for (auto* process : {&manager_, &server_})
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished();
                }
            }
    }

    QProcess server_;
    QProcess manager_;
};

struct Reported {
    QRect frame;
    std::string display;
};

// The probe window on a display, over a settings file.
class Probe {
public:
    Probe(const QString& display, const std::string& settings) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process_.setProcessEnvironment(environment);
        process_.start(CORVANTA_PLACEMENT_PROBE, {QString::fromStdString(settings)});
    }
    ~Probe() { quit(); }

    // The next line that starts with `word`, without it; lines of other kinds are kept in `seen`.
    std::optional<std::string> next(const std::string& word) {
        while (true) {
            for (auto line = seen.begin(); line != seen.end(); ++line)
                if (line->rfind(word + " ", 0) == 0) {
                    auto rest = line->substr(word.size() + 1);
                    seen.erase(line);
                    return rest;
                }
            if (!processEventsUntil(
                    [&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }))
                return std::nullopt;
            if (!process_.canReadLine())
                return std::nullopt;
            take();
        }
    }
    static std::optional<Reported> read(const std::optional<std::string>& line) {
        if (!line)
            return std::nullopt;
        std::istringstream words(*line);
        int x, y, w, h;
        words >> x >> y >> w >> h;
        std::string display;
        std::getline(words >> std::ws, display);
        return Reported{QRect(x, y, w, h), display};
    }
    std::optional<Reported> placed() { return read(next("placed")); }
    std::optional<Reported> state() {
        say("state");
        return read(next("state"));
    }
    void say(const std::string& line) { process_.write((line + "\n").c_str()); }
    // Ends the probe; the frame writes it made on the way, in order.
    std::vector<std::string> quit() {
        if (process_.state() != QProcess::NotRunning) {
            say("quit");
            process_.waitForFinished(10000);
        }
        take();
        std::vector<std::string> frames;
        for (const auto& line : all)
            if (line.rfind("frame ", 0) == 0)
                frames.push_back(line.substr(6));
        return frames;
    }

    std::vector<std::string> seen; // not yet taken by `next`
    std::vector<std::string> all;

private:
    void take() {
        while (process_.canReadLine()) {
            auto line = QString::fromUtf8(process_.readLine()).trimmed().toStdString();
            seen.push_back(line);
            all.push_back(line);
        }
    }

    QProcess process_;
};

class WindowPlacementDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { testApplication(); }
    TemporaryDirectory home;
    std::string settings() { return home / "defaults.json"; }
};

TEST_F(WindowPlacementDisplayTest, AMovedWindowIsWrittenOnceSettledAndComesBackThereNextTime) {
    XDisplay display({"1280x800"});
    if (!display.installed)
        GTEST_SKIP() << "no Xvfb, openbox or xprop here";
    ASSERT_FALSE(display.name.isEmpty()) << display.failure;
    std::vector<std::string> written;
    QRect moved;
    {
        Probe first(display.name, settings());
        auto placed = first.placed();
        ASSERT_TRUE(placed);
        // First launch: the default frame lies inside the screen.
        EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(placed->frame)) << placed->frame.x();
        first.say("move 100 120 900 600");
        first.say("move 140 150 900 600");
        first.say("move 200 180 900 620");
        ASSERT_TRUE(first.next("frame"));
        auto state = first.state();
        ASSERT_TRUE(state);
        moved = state->frame;
        written = first.quit();
    }
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], WindowPlacement::frameText(moved));
    EXPECT_EQ(moved.size(), QSize(900, 620));

    Probe second(display.name, settings());
    auto placed = second.placed();
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->frame, moved);
    EXPECT_TRUE(second.quit().empty()); // coming back writes no frame
}

// Xvfb's joined screens (+xinerama) reach Qt as one screen, so a display that is gone is shown with a
// remembered display no screen has and a frame beyond the screen's edge.
TEST_F(WindowPlacementDisplayTest, AWindowSavedOnADisplayThatIsGoneComesOntoTheScreen) {
    XDisplay display({"1024x768"});
    if (!display.installed)
        GTEST_SKIP() << "no Xvfb, openbox or xprop here";
    ASSERT_FALSE(display.name.isEmpty()) << display.failure;
    {
        FileUserDefaults saved(settings());
        saved.set("mainWindowFrame", "{{1100, 60}, {700, 480}}");
        saved.set("mainWindowDisplay", "DEL|U2720Q|DP-2");
    }
    Probe probe(display.name, settings());
    auto placed = probe.placed();
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->frame.size(), QSize(700, 480));
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(placed->frame)) << WindowPlacement::frameText(placed->frame);
    probe.quit();
    // The screen it is on now is remembered in place of the lost one.
    EXPECT_EQ(FileUserDefaults(settings()).string("mainWindowDisplay"), placed->display);
}

TEST_F(WindowPlacementDisplayTest, AWindowLeftInFullScreenOpensWindowedAndThenEntersFullScreen) {
    XDisplay display({"1024x768"});
    if (!display.installed)
        GTEST_SKIP() << "no Xvfb, openbox or xprop here";
    ASSERT_FALSE(display.name.isEmpty()) << display.failure;
    {
        FileUserDefaults saved(settings());
        saved.set("mainWindowFrame", "{{100, 80}, {700, 480}}");
        saved.set("mainWindowFullScreen", true);
    }
    Probe probe(display.name, settings());
    auto placed = probe.placed();
    ASSERT_TRUE(placed);
    // On a busy machine the probe's first report may come after full screen was entered already.
    EXPECT_TRUE(placed->frame == QRect(100, 80, 700, 480) || placed->frame == QRect(0, 0, 1024, 768))
        << placed->frame.x() << "," << placed->frame.y() << " " << placed->frame.width() << "x"
        << placed->frame.height();
    std::optional<Reported> state;
    ASSERT_TRUE(processEventsUntil([&] {
        state = probe.state();
        return state && state->frame == QRect(0, 0, 1024, 768);
    }));
    auto written = probe.quit();
    // Full screen is remembered; the frame of the full-screen window is never written.
    EXPECT_EQ(FileUserDefaults(settings()).boolean("mainWindowFullScreen"), true);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(FileUserDefaults(settings()).string("mainWindowFrame"), "{{100, 80}, {700, 480}}");
}

// A command's standard output on the display; empty when it fails.
std::string onDisplay(const QString& display, const QString& program, const QStringList& arguments) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    QProcess run;
    run.setProcessEnvironment(environment);
    run.start(program, arguments);
    if (!run.waitForFinished(10000) || run.exitCode() != 0)
        return {};
    return run.readAllStandardOutput().toStdString();
}

// The outside of a top-level window as the window manager frames it: its inside's place on the root
// window less the frame extents the manager announced; none until both are known.
std::optional<QRect> outsideOf(const QString& display, const QString& window) {
    auto info = onDisplay(display, "xwininfo", {"-id", window});
    auto extents = onDisplay(display, "xprop", {"-id", window, "_NET_FRAME_EXTENTS"});
    auto field = [&](const std::string& name) -> std::optional<int> {
        auto at = info.find(name);
        if (at == std::string::npos)
            return std::nullopt;
        return std::atoi(info.c_str() + at + name.size());
    };
    auto x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:"), w = field("Width:"),
         h = field("Height:");
    auto equals = extents.find(" = ");
    if (!x || !y || !w || !h || equals == std::string::npos)
        return std::nullopt;
    int left = 0, right = 0, top = 0, bottom = 0;
    if (std::sscanf(extents.c_str() + equals + 3, "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
        return std::nullopt;
    return QRect(*x - left, *y - top, *w + left + right, *h + top + bottom);
}

// The processes whose environment names `runtime` as their runtime folder: what the test started.
std::vector<pid_t> startedOn(const std::string& runtime) {
    std::vector<pid_t> found;
    const auto marker = "XDG_RUNTIME_DIR=" + runtime;
    for (const auto& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const auto pid = entry.toInt(&number);
        if (!number || pid == ::getpid())
            continue;
        std::ifstream environ("/proc/" + entry.toStdString() + "/environ", std::ios::binary);
        std::string variable;
        while (std::getline(environ, variable, '\0'))
            if (variable == marker) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

struct Reaper {
    std::string runtime;
    ~Reaper() {
        for (auto pid : startedOn(runtime))
            ::kill(pid, SIGTERM);
        processEventsUntil([&] { return startedOn(runtime).empty(); }, 10000);
        for (auto pid : startedOn(runtime))
            ::kill(pid, SIGKILL);
    }
};

// The application itself, started for the first time on a screen with a window manager, as the
// run script starts it: its whole frame, title bar included, lies on the screen.
TEST_F(WindowPlacementDisplayTest, TheFirstWindowShowsItsWholeTitleBar) {
    XDisplay display({"1440x900"});
    if (!display.installed || QStandardPaths::findExecutable("xwininfo").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "no Xvfb, openbox, xprop, xwininfo or xdotool here";
    ASSERT_FALSE(display.name.isEmpty()) << display.failure;
    const std::string runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    for (const char* folder : {"data/Corvanta", "config/Corvanta", "repos"})
        std::filesystem::create_directories(home / folder);
    std::ofstream(home / "config/Corvanta/defaults.json")
        << R"({"repositoriesDirectory": ")" << (home / "repos") << R"("})";
    Reaper reaper{runtime};

    QProcess app;
    auto environment = startedApplicationEnvironment(home.string());
    environment.insert("DISPLAY", display.name);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromStdString("unix:path=" + (home / "no-bus")));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString("unix:path=" + (home / "no-bus")));
    if (::getuid() == 0)
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    app.setProcessEnvironment(environment);
    app.start(QString::fromUtf8(CORVANTA_APP_PATH), {});
    ASSERT_TRUE(app.waitForStarted(10000));

    // Qt names a window before it maps it, and the manager frames it only once mapped: look for the
    // shown one, and again on every turn, until its frame is announced and lies on the screen.
    const QRect screen(0, 0, 1440, 900);
    QString window;
    std::optional<QRect> outside;
    const bool whole = processEventsUntil(
        [&] {
            auto found =
                onDisplay(display.name, "xdotool", {"search", "--onlyvisible", "--name", "^Corvanta$"});
            window = QString::fromStdString(found.substr(0, found.find('\n')));
            outside = window.isEmpty() ? std::nullopt : outsideOf(display.name, window);
            return outside && screen.contains(*outside);
        },
        60000);
    ASSERT_FALSE(window.isEmpty()) << app.readAllStandardError().toStdString();
    onDisplay(display.name, "import",
              {"-window", "root", QString::fromStdString(picturePath("FirstWindow.png"))});
    ASSERT_TRUE(outside) << "the window manager announced no frame";
    EXPECT_TRUE(whole) << "frame " << WindowPlacement::frameText(*outside);
    // A frame the manager drew, with its title bar: the test would prove nothing without one.
    auto inside = onDisplay(display.name, "xwininfo", {"-id", window});
    EXPECT_GT(outside->height() - std::atoi(inside.c_str() + inside.find("Height:") + 7), 10);
    // Nearly the whole screen, as a first start asks.
    EXPECT_GT(outside->width(), 1400);
    EXPECT_GT(outside->height(), 860);
}

} // namespace
} // namespace corvanta::testing
