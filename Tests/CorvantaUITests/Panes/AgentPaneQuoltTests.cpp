// Agent panes over the real attach channel: the real `quolt` and its tmux panes, or stand-in attach
// commands that misbehave in the ways a pane must survive.

#include "CorvantaUI/Panes/QuoltAttachChannel.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "PaneFixture.h"
#include "QuoltTests/QuoltFixture.h"

#include <QTest>

namespace corvanta::testing {
namespace {

// Passes everything to a real channel and keeps the lines sent to it.
class RecordingChannel : public TerminalChannel {
public:
    explicit RecordingChannel(std::shared_ptr<TerminalChannel> real) : real_(std::move(real)) {}
    void start(Stream stream) override { real_->start(std::move(stream)); }
    void send(const std::string& line) override {
        sent.push_back(line);
        real_->send(line);
    }
    void isRunning(std::function<void(bool)> answer) override { real_->isRunning(std::move(answer)); }
    void launchChainSnapshot(std::function<void(std::string)> answer) override {
        real_->launchChainSnapshot(std::move(answer));
    }
    void collectedErrorText(std::function<void(std::string)> answer) override {
        real_->collectedErrorText(std::move(answer));
    }
    void stop() override { real_->stop(); }

    std::vector<std::string> sent;

private:
    std::shared_ptr<TerminalChannel> real_;
};

// Runs panes with real processes but a fake clock: the processes and the event loop take real
// time, while the pane's own deadlines pass when a test advances the clock.
class AgentPaneQuolt : public QuoltFixture {
protected:
    // Widgets need an application object, so it exists before a test builds its first pane.
    AgentPaneQuolt() { application(); }

    TerminalPaneServices services() {
        return {&errors, nullptr,
                [this](const std::vector<std::string>& command) {
                    // made gets an entry for each client a pane starts, so its size tells whether
                    // the pane has attached again.
                    auto channel = std::make_shared<RecordingChannel>(QuoltAttachChannel::factory()(command));
                    made.push_back(channel);
                    return channel;
                },
                clock.scheduler()};
    }

    std::unique_ptr<TerminalPaneView> pane(std::vector<std::string> command) {
        auto made = std::make_unique<TerminalPaneView>(std::move(command), true, true, std::nullopt, nullptr,
                                                       nullptr, nullptr, 0, observable, services());
        made->resize(720, 400);
        made->show();
        return made;
    }

    // Runs the event loop until the text is on the screen; the 20 seconds leave room for real
    // processes to start and answer.
    static bool shows(const TerminalPaneView& pane, const std::string& text) {
        return processEventsUntil(
            [&] { return screenText(*pane.terminal()).find(text) != std::string::npos; },
            std::chrono::seconds(20));
    }

    // An attach command that plays a client: the shell line runs as it.
    static std::vector<std::string> standIn(const std::string& line) { return {"/bin/sh", "-c", line}; }

    InMemoryUserDefaults defaults;
    // Refers to defaults, so it must be declared after it.
    ObservableDefaults observable{defaults};
    ErrorLog errors;
    FakeClock clock;
    std::vector<std::shared_ptr<RecordingChannel>> made;
};

TEST_F(AgentPaneQuolt, AnAttachedAgentPaneShowsTheAgentLiveAndTakesTypedInput) {
    startServer();
    const std::string paneID = createWorkspace("agent-pane");
    // The attach words go through /usr/bin/env, which takes the server's name as an assignment.
    auto view = pane({std::string("QUOLT_SESSION=") + std::getenv("QUOLT_SESSION"), quoltPath, "terminal",
                      "session", "control", paneID, "--takeover"});
    ASSERT_TRUE(shows(*view, "$"));
    ASSERT_EQ(made.size(), 1u);
    // Sized to the view at attach: the server's pane took the pane view's grid.
    const auto size =
        std::to_string(view->terminal()->columns()) + "x" + std::to_string(view->terminal()->rows());
    // The size is asked of tmux itself, since the view's own grid would not show whether the
    // server's pane followed; tmux ends its answer with a line end.
    EXPECT_TRUE(eventually([&] {
        return tmux({"display", "-p", "-t", paneID, "#{pane_width}x#{pane_height}"}) == size + "\n";
    }));

    // The agent stand-in starts after the pane attached: its output arrives live.
    const std::string agents = std::string(CORVANTA_FIXTURES_DIR) + "/Agents/bin";
    // The shell works out $((6*7)), so agent-finished-42 can appear only when the echo runs; the
    // command line as typed holds the unexpanded text. The fixture folder comes first in PATH so
    // that its claude is the one found.
    ok({"pane", "run", paneID,
        "PATH=" + agents +
            ":$PATH; claude --version; CORVANTA_FAKE_HOOK_EVENTS=pause claude; "
            "echo agent-finished-$((6*7))"});
    ASSERT_TRUE(shows(*view, "2.1.3 (Claude Code)"));

    // Drops what was sent while attaching, so the comparison below sees the typed keys alone: abc
    // as one line, with YWJj as its base64.
    made[0]->sent.clear();
    QTest::keyClicks(view->terminal(), "abc");
    settle();
    EXPECT_EQ(made[0]->sent, std::vector<std::string>{R"({"bytes":"YWJj","type":"terminal.input"})"});
    QTest::keyClick(view->terminal(), Qt::Key_Return);
    ASSERT_TRUE(shows(*view, "agent-finished-42")) << screenText(*view->terminal());
    EXPECT_TRUE(errors.entries().empty());
    EXPECT_FALSE(view->isStalled());

    corvanta::testing::snapshot(*view, QStringLiteral("AgentPane"));
}

TEST_F(AgentPaneQuolt, AnAttachThatExitsAtOnceIsReportedOnceAtFiveSecondsWithTheNotice) {
    auto view = pane(standIn("exit 0"));
    // The failure is known soon after the client exits but is held back; it reaches the log when
    // the fake clock gets to 4.9 + 0.1 = 5 seconds.
    ASSERT_TRUE(processEventsUntil([&] { return view->coordinator().heldFailure.has_value(); }));
    EXPECT_TRUE(errors.entries().empty());
    clock.advanceAndDeliver(4.9);
    settle();
    EXPECT_TRUE(errors.entries().empty());
    clock.advanceAndDeliver(0.1);
    ASSERT_TRUE(processEventsUntil([&] { return !errors.entries().empty(); }));
    // Gives a second report the chance to arrive before the count is checked.
    settle();
    ASSERT_EQ(errors.entries().size(), 1u);
    EXPECT_EQ(errors.entries()[0].message,
              "Terminal: the quolt client exited before attaching; then no frames "
              "after 5s (client running: false; chain: gone)");
    EXPECT_TRUE(errors.entries()[0].isError);
    EXPECT_TRUE(view->isStalled());
    EXPECT_TRUE(view->stalledOverlay()->isVisible());
    EXPECT_EQ(made.size(), 1u);
    corvanta::testing::snapshot(*view, QStringLiteral("AgentPaneStalled"));
}

TEST_F(AgentPaneQuolt, AnAttachThatDrawsOnlySpacesIsReattachedOnceThenReportedAtTenSeconds) {
    // Spaces and line ends only, then it waits for its input to close.
    auto view =
        pane(standIn(R"(printf '{"type":"terminal.frame","bytes":"ICAgDQogICA="}\n'; cat >/dev/null)"));
    ASSERT_TRUE(processEventsUntil([&] { return view->coordinator().framesSeen == 1; }));
    clock.advanceAndDeliver(5);
    ASSERT_TRUE(processEventsUntil([&] { return made.size() == 2; })) << "the automatic reattach";
    // The count belongs to the new client: it saw one frame as well, and the report says 1, not 2.
    ASSERT_TRUE(processEventsUntil([&] { return view->coordinator().framesSeen == 1; }));
    EXPECT_TRUE(errors.entries().empty());

    // This makes 10 seconds in all, but the message says 5s because it counts from the reattach.
    clock.advanceAndDeliver(5);
    ASSERT_TRUE(processEventsUntil([&] { return !errors.entries().empty(); }));
    settle();
    ASSERT_EQ(errors.entries().size(), 1u);
    const std::string expected =
        "Terminal: a blank screen after 1 frames after 5s, after reattaching (client running: true; chain: ";
    // Compares the start alone, as the process chain that follows can differ from run to run.
    EXPECT_EQ(errors.entries()[0].message.substr(0, expected.size()), expected)
        << errors.entries()[0].message;
    EXPECT_TRUE(view->isStalled());
    EXPECT_TRUE(view->stalledOverlay()->isVisible());
    EXPECT_EQ(made.size(), 2u);
}

} // namespace
} // namespace corvanta::testing
