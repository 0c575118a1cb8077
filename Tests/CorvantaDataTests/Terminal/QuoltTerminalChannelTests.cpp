/*
 * Runs terminal channels whose child is a small shell script printing record lines, and at the end
 * one attached to a pane of a real server. `start` launches the child and hands out the stream,
 * events are read from that stream, and `send` writes to the child's input. Most tests read with
 * `drain`, which collects events until the stream ends, and then look at what the channel still
 * reports: its process, its collected error text and its launch chain.
 */
#include "CorvantaData/Terminal/QuoltTerminalChannel.h"
#include "CorvantaDataTests/Terminal/QuoltServerFixture.h"
#include "CorvantaDomain/Kit/Base64.h"
#include "CorvantaDomain/Terminal/QuoltTerminal.h"

#include <csignal>
#include <unistd.h>

namespace corvanta::testing {
namespace {

// A ceiling that turns a stuck child into a failed test instead of a hang; it is no expected
// duration.
constexpr auto bound = std::chrono::seconds(20);

// The line comes without its line feed, which the scripts add themselves. Neither the JSON around
// it nor base64 contains a single quote, so the result fits into a single-quoted shell word.
std::string frameLine(std::string_view bytes) {
    return R"({"type":"terminal.frame","bytes":")" + base64::encode(bytes) + R"("})";
}

// A channel whose child is a shell script.
QuoltTerminalChannel shellChannel(const std::string& script,
                                  std::map<std::string, std::string> environment = {}) {
    return QuoltTerminalChannel({"sh", "-c", script}, std::move(environment));
}

// The events until the stream ends (or the bound passes).
std::vector<QuoltTerminalEvent> drain(QuoltTerminalStream& stream) {
    std::vector<QuoltTerminalEvent> events;
    auto end = std::chrono::steady_clock::now() + bound;
    // Short waits let the loop look at the deadline again. When the deadline passes, the events so
    // far are returned as if complete, so a caller that needs the end of the stream checks
    // `finished` itself.
    while (!stream.finished() && std::chrono::steady_clock::now() < end)
        if (auto event = stream.next(std::chrono::milliseconds(100)))
            events.push_back(std::move(*event));
    return events;
}

TEST(QuoltTerminalChannelTests, LinesBecomeEventsInOrderWhateverTheirReads) {
    // The first record comes in two writes with the channel's own input between them; the second
    // and third arrive in one write; a line that is not UTF-8, one that is no record, and a last
    // record without its line feed give nothing.
    auto first = frameLine("hello");
    // The first line is cut after its 10th character, giving `{"type":"t`. The script's `read`
    // holds the rest back until the test has sent its input, so the channel has to join two reads
    // into one record.
    std::string script =
        "printf '%s' '" + first.substr(0, 10) + "'; read go; printf '%s\\n' '" + first.substr(10) +
        "'; printf '%s\\n%s\\n' '" + frameLine("two") +
        R"(' '{"type":"terminal.closed","reason":"gone"}'; printf '\377\376\n{"type":"terminal.resize"}\n'; printf '%s' ')" +
        frameLine("cut") + "'";
    auto channel = shellChannel(script);
    auto stream = channel.start();
    channel.send("go");
    auto events = drain(stream);
    EXPECT_EQ(events, (std::vector<QuoltTerminalEvent>{
                          QuoltTerminalEvent::frame({'h', 'e', 'l', 'l', 'o'}),
                          QuoltTerminalEvent::frame({'t', 'w', 'o'}),
                          QuoltTerminalEvent::closed("gone"),
                      }));
    EXPECT_TRUE(stream.finished());
    // A finished stream answers with no event, even when asked without a time limit.
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(QuoltTerminalChannelTests, MuchErrorOutputNeverStallsTheStreamAndIsKept) {
    // Far more than a pipe holds goes to standard error before the first frame.
    auto channel = shellChannel("head -c 300000 /dev/zero | tr '\\0' x >&2; printf '%s\\n' '" +
                                frameLine("after") + "'; echo '  last words  ' >&2");
    // If standard error were left unread, the child would block while writing it and never get to
    // print the frame.
    auto stream = channel.start();
    auto event = stream.next(std::chrono::milliseconds(bound));
    ASSERT_TRUE(event) << "the frame never came";
    EXPECT_EQ(*event, QuoltTerminalEvent::frame({'a', 'f', 't', 'e', 'r'}));
    auto errors = channel.collectedErrorText();
    // The end of the text is trimmed, but the two spaces before "last words" stay: 300000 + 12
    // characters.
    EXPECT_EQ(errors.size(), 300000u + std::string("  last words").size());
    EXPECT_EQ(errors.substr(errors.size() - 10), "last words");
}

TEST(QuoltTerminalChannelTests, WritingToAChildThatHasGoneDoesNothing) {
    // The default disposition would end the whole test program on a broken pipe.
    auto previous = std::signal(SIGPIPE, SIG_DFL);
    {
        auto channel = shellChannel("exit 3");
        auto stream = channel.start();
        drain(stream);
        // The writes below have to meet a pipe without a reader, so the test first waits until the
        // child is gone.
        ASSERT_TRUE(eventually([&] { return !channel.isRunning(); }));
        for (int i = 0; i < 3; ++i)
            channel.send(QuoltTerminal::inputCommand(std::string(100000, 'y')));
        EXPECT_EQ(channel.collectedErrorText(), "");
    }
    // A SIGPIPE that was merely blocked during the write would remain pending and strike later.
    // The check comes after the channel's scope, so its destruction is covered too.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    std::signal(SIGPIPE, previous);
}

TEST(QuoltTerminalChannelTests, StoppingEndsTheChildAndTheStream) {
    // The script leaves its loop when its input ends, so closing the input is enough to finish it.
    auto channel = shellChannel("echo started >&2; printf '%s\\n' '" + frameLine("up") +
                                "'; while :; do read line || exit 0; done");
    EXPECT_EQ(channel.collectedErrorText(), "") << "before any start";
    EXPECT_EQ(channel.launchChainSnapshot(), "no client process");
    EXPECT_FALSE(channel.spawned());
    auto stream = channel.start();
    // A channel starts once; a second start throws and leaves the first child running.
    EXPECT_THROW(channel.start(), std::logic_error);
    // The script writes "started" before this frame, so once the frame is here the error text has
    // been written as well.
    ASSERT_TRUE(stream.next(std::chrono::milliseconds(bound))) << "the child never wrote";
    ASSERT_TRUE(channel.process());
    EXPECT_TRUE(channel.isRunning());
    auto pid = std::to_string(*channel.process());
    auto chain = channel.launchChainSnapshot();
    // The chain's entries are joined by " | " and begin with a process ID. Matching at the start
    // or after a separator keeps 123 from being found inside 4123.
    EXPECT_TRUE(chain.rfind(pid + " ", 0) == 0 || chain.find(" | " + pid + " ") != std::string::npos)
        << chain;

    channel.stop();
    EXPECT_FALSE(channel.isRunning());
    EXPECT_EQ(channel.process(), std::nullopt);
    // `spawned` remembers that there was a child, while `process` is emptied by the stop.
    EXPECT_TRUE(channel.spawned());
    EXPECT_EQ(channel.launchChainSnapshot(), "no client process");
    drain(stream);
    EXPECT_TRUE(stream.finished());
    EXPECT_EQ(channel.collectedErrorText(), "started");
}

TEST(QuoltTerminalChannelTests, TheChildGetsTheScrubbedEnvironmentWithTheChannelsOwn) {
    // The variable must be set while the channel starts, or its absence in the child would prove
    // nothing. `${QUOLT_PANE_ID-unset}` prints "unset" only for a missing variable, not for an
    // empty one.
    setenv("QUOLT_PANE_ID", "%99", 1);
    auto channel = shellChannel(
        R"(printf '{"type":"terminal.closed","reason":"%s|%s"}\n' "${QUOLT_PANE_ID-unset}" "$EXTRA")",
        {{"EXTRA", "it's"}});
    auto stream = channel.start();
    unsetenv("QUOLT_PANE_ID");
    EXPECT_EQ(drain(stream), std::vector<QuoltTerminalEvent>{QuoltTerminalEvent::closed("unset|it's")});
}

using QuoltTerminalChannelServerTests = QuoltServerFixture;

TEST_F(QuoltTerminalChannelServerTests, AnAttachedPaneShowsFramesTakesInputAndClosesWithItsPane) {
    auto terminal = client();
    std::stop_source impatient;
    impatient.request_stop();
    terminal.newSession("attached", root / "work", "echo ready-$((2*21))", impatient.get_token());
    auto pane = terminal.snapshotRows().at(0).paneID;

    QuoltTerminalChannel channel(terminal.attachCommand(pane), {});
    auto stream = channel.start();
    std::string screen;
    // The pane's text can be split over several frames, so the search runs over all bytes received
    // so far, including those read for an earlier text.
    auto sees = [&](const std::string& text) {
        auto end = std::chrono::steady_clock::now() + bound;
        while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end)
            if (auto event = stream.next(std::chrono::milliseconds(100)); event && event->asFrame())
                screen.append(event->asFrame()->bytes.begin(), event->asFrame()->bytes.end());
        return screen.find(text) != std::string::npos;
    };
    channel.send(QuoltTerminal::resizeCommand(100, 30));
    ASSERT_TRUE(sees("ready-42")) << screen;
    // The carriage return is what the Enter key sends. As above, typed-42 can only come from a
    // shell that ran the line, not from its echo.
    channel.send(QuoltTerminal::inputCommand("echo typed-$((6*7))\r"));
    ASSERT_TRUE(sees("typed-42")) << screen;
    EXPECT_TRUE(channel.isRunning());

    EXPECT_EQ(terminal.killSession("attached"), 1);
    std::optional<QuoltTerminalEvent> last;
    // Frames may still be queued when the session is killed, so only the last event is kept and
    // has to be the closed one.
    for (auto& event : drain(stream))
        last = std::move(event);
    ASSERT_TRUE(last && last->asClosed()) << "the stream ends with its closed event";
    EXPECT_TRUE(eventually([&] { return !channel.isRunning(); }));
    channel.collectedErrorText(); // returns once the ended child's error stream closed
    auto calls = readFile(root / "sudo.log");
    // \037 is the separator between words in the log. An octal escape ends after three digits,
    // whereas a hexadecimal one would swallow the C that follows.
    EXPECT_NE(calls.find("SV_SESSION_ID=" + pane + "\037CORVANTA_SESSION=" + pane), std::string::npos);
}

} // namespace
} // namespace corvanta::testing
