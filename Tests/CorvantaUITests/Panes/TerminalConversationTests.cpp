/*
 * Drives an agent pane through the life of its client (start, frames, close, end) and checks what
 * reaches the error log, the screen and the stalled notice. The end of a client's start, good or
 * failed, arms a five-second deadline, and a failure is held until that deadline or a reattach
 * decides its fate. Time moves only through the fake clock, so a test steps it to just before or
 * onto the deadline. References to replaced channels stay in use after a reattach, which needs the
 * fixture's list to keep them.
 */
#include "CorvantaUITests/Support/PerformanceLogCapture.h"
#include "PaneFixture.h"

#include <QPushButton>

namespace corvanta::testing {
namespace {

using TerminalConversation = PaneFixture;

// Tail of a deadline report once the client is gone; the tests expect it after "Terminal: ", the
// held reason and "; then ".
const std::string noFramesGone = "no frames after 5s (client running: false; chain: gone)";
const std::string exitedBeforeAttaching = "the quolt client exited before attaching";

// An immediate end and a failed start must come out the same: silence up to 4.9 s, then at 5 s one
// entry that joins the held reason and the deadline's own finding.
TEST_F(TerminalConversation, AClientThatEndsWithoutDrawingIsReportedOnceAtTheDeadlineWithTheOverlay) {
    struct Case {
        const char* name;
        std::function<void(FakeTerminalChannel&)> client;
    };
    const std::vector<Case> cases{
        {"exits at once",
         [](FakeTerminalChannel& c) {
             c.spawn();
             c.end();
         }},
        {"cannot be started", [](FakeTerminalChannel& c) { c.spawn(false); }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The log outlives the pane of one case, so the first case's entry would fail the second
        // case's emptiness check.
        errors.clear();
        auto pane = agentPane();
        entry.client(channels.last());
        settle();
        EXPECT_TRUE(errors.entries().empty()) << "held while recovery is tried";
        EXPECT_FALSE(pane->isStalled());

        clock.advanceAndDeliver(4.9);
        EXPECT_TRUE(errors.entries().empty());
        clock.advanceAndDeliver(0.1);
        EXPECT_EQ(errorTexts(),
                  std::vector<std::string>{"Terminal: " + exitedBeforeAttaching + "; then " + noFramesGone});
        EXPECT_TRUE(pane->isStalled());
        EXPECT_TRUE(pane->stalledOverlay()->isVisible());
        EXPECT_NE(screenText(*pane->terminal()).find("[quolt client exited: " + exitedBeforeAttaching),
                  std::string::npos);
        // Thirty seconds would fit six further deadlines if the first one rearmed itself, so a
        // count of one shows that it does not.
        clock.advanceAndDeliver(30);
        EXPECT_EQ(errors.entries().size(), 1u) << "one deadline per attach";
    }
}

// Spaces and a line break count as a frame but not as readable output. The first deadline, at 5 s,
// reattaches and writes to the performance log alone; the second, at 10 s, may not reattach again
// and so reports.
TEST_F(TerminalConversation, APaneDrawingOnlySpacesIsReattachedOnceSilentlyThenReportedAtTenSeconds) {
    PerformanceLogCapture performance;
    auto pane = agentPane();
    attached("      \r\n    ");
    clock.advanceAndDeliver(5);
    ASSERT_EQ(channels.made.size(), 2u) << "one automatic reattach";
    settle();
    EXPECT_TRUE(channels.made[0]->stopped);
    EXPECT_TRUE(errors.entries().empty());
    EXPECT_FALSE(pane->isStalled());
    EXPECT_NE(performance.messages().find("Terminal: a blank screen after 1 frames after 5s (client running: "
                                          "true; chain: 1234 S 00:05 quolt); reattaching"),
              std::string::npos)
        << performance.messages();

    // Spawning the second client starts its own five seconds and its own count, which is why the
    // report says 1 frame again rather than 2.
    attached("   ");
    clock.advanceAndDeliver(5);
    EXPECT_EQ(channels.made.size(), 2u) << "no second automatic reattach";
    EXPECT_EQ(errorTexts(),
              std::vector<std::string>{"Terminal: a blank screen after 1 frames after 5s, after "
                                       "reattaching (client running: true; chain: 1234 S 00:05 quolt)"});
    EXPECT_TRUE(pane->isStalled());
    EXPECT_TRUE(pane->stalledOverlay()->isVisible());

    // Readable output ends the stall.
    channels.last().frame("hello");
    // No `settle()` stands in between: the frame itself must clear the stall.
    EXPECT_FALSE(pane->isStalled());
    EXPECT_FALSE(pane->stalledOverlay()->isVisible());
}

TEST_F(TerminalConversation, AFrameFromADiscardedChannelIsNeitherDrawnNorCounted) {
    auto pane = agentPane();
    auto& first = attached("first");
    pane->terminal()->reattach();
    settle();
    EXPECT_TRUE(first.stopped);
    first.frame("stale-output");
    EXPECT_EQ(screenText(*pane->terminal()).find("stale"), std::string::npos);
    EXPECT_EQ(screenText(*pane->terminal()).find("first"), std::string::npos) << "the display was reset";
    // "first" had been drawn, so zero shows both that the reattach reset the counter and that the
    // stale frame was not added.
    EXPECT_EQ(pane->coordinator().framesSeen, 0);
    first.end(); // the end of a discarded channel is ignored too
    settle();
    EXPECT_TRUE(errors.entries().empty());
    ASSERT_EQ(channels.made.size(), 2u);
    attached("second");
    EXPECT_NE(screenText(*pane->terminal()).find("second"), std::string::npos);
}

// Once a frame has been drawn, these ends are not errors. A close reason becomes a plain note,
// while without one the error text "broken pipe" is dropped.
TEST_F(TerminalConversation, HowAClientsEndIsLogged) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        std::optional<std::string> reason;
        std::string errorText;
        std::vector<std::string> notes;
        bool terminalLine;
    };
    const std::vector<Case> cases{
        {"expected reason after drawing", {"$ "}, "pane %1 exited", "", {"Terminal: pane %1 exited"}, false},
        {"no reason after drawing, whatever its errors", {"$ "}, std::nullopt, "broken pipe", {}, false},
        {"not found after drawing", {"$ "}, "pane %1 not found", "", {"Terminal: pane %1 not found"}, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        errors.clear();
        auto pane = agentPane();
        auto& client = attached();
        for (const auto& frame : entry.frames)
            client.frame(frame);
        client.errorText = entry.errorText;
        client.close(entry.reason);
        client.end();
        settle();
        EXPECT_EQ(errorTexts(false), entry.notes);
        EXPECT_TRUE(errorTexts(true).empty());
        EXPECT_EQ(screenText(*pane->terminal()).find("[quolt client exited"), std::string::npos);
    }
}

// The reason that is a mere note after drawing counts as a failure here, because no frame came
// first. The report lists the close reason, then the error text, then the deadline's finding.
TEST_F(TerminalConversation, AnExpectedReasonBeforeAnyFrameIsHeldAndJoinsTheDeadlineReport) {
    auto pane = agentPane();
    auto& client = attached();
    client.errorText = "tmux: no server";
    client.close("pane %1 exited");
    client.end();
    settle();
    EXPECT_TRUE(errors.entries().empty());
    clock.advanceAndDeliver(5);
    EXPECT_EQ(errorTexts(),
              std::vector<std::string>{"Terminal: pane %1 exited; tmux: no server; then " + noFramesGone});
}

// Readable output from the new client means that the held failure is dropped; 60 s runs well past
// the deadlines of both clients, so a late report would show.
TEST_F(TerminalConversation, AHeldFailureFollowedByAFrameIsNeverReported) {
    auto pane = agentPane();
    auto& first = attached();
    first.end(); // held: it ended before drawing
    settle();
    pane->terminal()->reattach(); // by hand, before the deadline
    settle();
    attached("recovered");
    clock.advanceAndDeliver(60);
    EXPECT_TRUE(errors.entries().empty());
    EXPECT_FALSE(pane->coordinator().heldFailure);
}

// A client that drew, then failed with no deadline left to try recovery, is reattached once at once;
// what fails after that is reported at once, joined to the held failure.
TEST_F(TerminalConversation, AFailureAfterTheDeadlineIsRecoveredByOneReattachThenReported) {
    auto pane = agentPane();
    auto& first = attached("$ ");
    // With the deadline spent, no timer is left that could retry later, so the next failure has to
    // be acted on at once.
    clock.advanceAndDeliver(5); // drawn: nothing to report
    first.close("lost connection to server");
    first.end();
    settle();
    EXPECT_TRUE(errors.entries().empty());
    ASSERT_EQ(channels.made.size(), 2u) << "the single automatic reattach";
    EXPECT_EQ(pane->coordinator().reattachments, 1);

    auto& second = attached();
    second.errorText = "server gone";
    second.end();
    settle();
    EXPECT_EQ(errorTexts(),
              std::vector<std::string>{"Terminal: lost connection to server; then server gone"});
    EXPECT_NE(screenText(*pane->terminal()).find("[quolt client exited: lost connection to server; then"),
              std::string::npos);
    EXPECT_EQ(channels.made.size(), 2u);
}

// The failure comes while the five seconds still run: the channel count stays at 1 until they end,
// then becomes 2.
TEST_F(TerminalConversation, AFailureWhileTheDeadlineIsPendingWaitsForIt) {
    auto pane = agentPane();
    auto& first = attached("$ ");
    first.close("lost connection to server");
    first.end();
    settle();
    EXPECT_EQ(channels.made.size(), 1u);
    clock.advanceAndDeliver(5); // the screen shows something: recovery is tried now
    EXPECT_EQ(channels.made.size(), 2u);
    EXPECT_TRUE(errors.entries().empty());
}

TEST_F(TerminalConversation, NothingReachesTheUserAfterTearDown) {
    int terminated = 0;
    auto pane = std::make_unique<TerminalPaneView>(
        std::vector<std::string>{"attach"}, true, true, std::nullopt, nullptr, nullptr, [&] { ++terminated; },
        0, observable, services());
    pane->resize(640, 384);
    pane->show();
    settle();
    // A copy of the pointer, so the channel can still be ended after the pane is destroyed.
    auto channel = channels.made.back();
    channel->spawn();
    pane.reset();
    settle();
    EXPECT_TRUE(channel->stopped);
    EXPECT_EQ(clock.pending(), 0) << "the deadline was cancelled";
    channel->end();
    clock.advanceAndDeliver(10);
    settle();
    EXPECT_TRUE(errors.entries().empty());
    EXPECT_EQ(terminated, 0);
}

// A size is sent when the client starts and when the grid changes; repeating the same columns and
// rows sends nothing.
TEST_F(TerminalConversation, SizesAreSentOnceEachAndAgainAfterAReattach) {
    auto pane = agentPane();
    auto& first = attached();
    const auto columns = pane->terminal()->columns();
    const auto rows = pane->terminal()->rows();
    ASSERT_EQ(first.sentOfType("terminal.resize").size(), 1u);
    EXPECT_EQ(first.sentOfType("terminal.resize")[0],
              (Json{{"type", "terminal.resize"}, {"cols", columns}, {"rows", rows}}));
    pane->coordinator().sendResize(columns, rows);
    pane->resize(pane->width() + 2, pane->height()); // less than a cell: the grid stays
    settle();
    EXPECT_EQ(first.sentOfType("terminal.resize").size(), 1u);
    pane->resize(pane->width() + 100, pane->height());
    settle();
    ASSERT_EQ(first.sentOfType("terminal.resize").size(), 2u);
    EXPECT_GT(first.sentOfType("terminal.resize")[1]["cols"].get<int>(), columns);

    pane->terminal()->reattach();
    settle();
    auto& second = attached();
    // The grid is unchanged, but the new client has not been told of it, so the last size sent to
    // the old one must not suppress this message.
    EXPECT_EQ(second.sentOfType("terminal.resize").size(), 1u);
}

TEST_F(TerminalConversation, AChannelReplacedWhileStartingLeavesTheNewOnesSizeAndDeadlineAlone) {
    auto pane = agentPane();
    auto& first = channels.last();
    pane->terminal()->reattach(); // before the first client started
    settle();
    auto& second = channels.last();
    const auto sentBefore = first.sent;
    // This late completion must neither send through the replaced channel nor arm a deadline:
    // `pending()` stays 0 until the second client starts, then is 1.
    first.spawn(); // its start completes late
    settle();
    EXPECT_EQ(first.sent, sentBefore);
    EXPECT_TRUE(second.sent.empty()) << "nothing goes to a client before it started";
    EXPECT_EQ(clock.pending(), 0);
    second.spawn();
    EXPECT_EQ(second.sentOfType("terminal.resize").size(), 1u);
    EXPECT_EQ(clock.pending(), 1);
    EXPECT_EQ(first.sent, sentBefore);
}

} // namespace
} // namespace corvanta::testing
