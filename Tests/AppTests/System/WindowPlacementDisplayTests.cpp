// The main window's placement on a real X server (Xvfb) with a window manager (openbox): the window
// runs in a child process on the xcb platform, since this executable's own windows are offscreen.

#include "AppTests/Support/AppRig.h"
#include "System/WindowPlacement.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sstream>

namespace corvanta::testing {
namespace {

// An X server of its own with a window manager; `name` is empty when either is not installed.
class XDisplay {
public:
    explicit XDisplay(const QStringList& screens) {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
            QStandardPaths::findExecutable("openbox").isEmpty() ||
            QStandardPaths::findExecutable("xprop").isEmpty())
            return;
        QStringList arguments{"-displayfd", "1", "-nolisten", "tcp", "+xinerama"};
        for (int index = 0; index < screens.size(); ++index)
            arguments << "-screen" << QString::number(index) << screens[index] + "x24";
        server_.start("Xvfb", arguments);
        if (!processEventsUntil(
                [&] { return server_.canReadLine() || server_.state() == QProcess::NotRunning; }))
            return;
        auto number = QString::fromUtf8(server_.readLine()).trimmed();
        if (number.isEmpty())
            return;
        auto display = ":" + number;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        manager_.setProcessEnvironment(environment);
        manager_.start("openbox", {"--sm-disable"});
        // The manager announces itself on the root window once it manages the screen.
        bool managed = processEventsUntil([&] {
            QProcess probe;
            probe.setProcessEnvironment(environment);
            probe.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            probe.waitForFinished();
            return probe.readAllStandardOutput().contains("window id");
        });
        if (managed)
            name = display;
    }
    ~XDisplay() {
        for (auto* process : {&manager_, &server_})
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished();
                }
            }
    }

    QString name;

private:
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
            while (process_.canReadLine())
                seen.push_back(QString::fromUtf8(process_.readLine()).trimmed().toStdString());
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
        while (process_.canReadLine())
            seen.push_back(QString::fromUtf8(process_.readLine()).trimmed().toStdString());
        std::vector<std::string> frames;
        for (const auto& line : seen)
            if (line.rfind("frame ", 0) == 0)
                frames.push_back(line.substr(6));
        return frames;
    }

    std::vector<std::string> seen;

private:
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
    if (display.name.isEmpty())
        GTEST_SKIP() << "no Xvfb, openbox or xprop here";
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

TEST_F(WindowPlacementDisplayTest, AWindowOnTheSecondScreenReturnsThereAndToTheFirstWhenItIsGone) {
    std::string secondScreen;
    QRect onSecond;
    {
        XDisplay joined({"1024x768", "800x600"});
        if (joined.name.isEmpty())
            GTEST_SKIP() << "no Xvfb, openbox or xprop here";
        {
            Probe first(joined.name, settings());
            auto placed = first.placed();
            ASSERT_TRUE(placed);
            first.say("move 1100 60 700 480");
            ASSERT_TRUE(first.next("frame"));
            auto state = first.state();
            ASSERT_TRUE(state);
            onSecond = state->frame;
            secondScreen = state->display;
            ASSERT_GE(onSecond.center().x(), 1024) << "the window did not reach the second screen";
            ASSERT_NE(secondScreen, placed->display) << "both screens have one identity";
            first.quit();
        }
        Probe again(joined.name, settings());
        auto placed = again.placed();
        ASSERT_TRUE(placed);
        EXPECT_EQ(placed->frame, onSecond);
        EXPECT_EQ(placed->display, secondScreen);
    }
    XDisplay single({"1024x768"});
    ASSERT_FALSE(single.name.isEmpty());
    Probe alone(single.name, settings());
    auto placed = alone.placed();
    ASSERT_TRUE(placed);
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(placed->frame.center()));
    EXPECT_LE(placed->frame.right(), 1023);
    EXPECT_EQ(placed->frame.size(), onSecond.size());
}

} // namespace
} // namespace corvanta::testing
