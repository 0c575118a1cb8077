/*
 * Checks how a terminal pane manages the client or shell behind it: when it starts one, when it
 * replaces or ends it, and what it lets through in keys, links and clipboard writes. Agent panes
 * talk to fake channels that the test drives, while shell panes run a real zsh in a temporary
 * folder. Keys for a client are gathered until the turn ends, so tests call settle() before
 * judging what was sent; with a real shell they wait for text on the screen or for the process to
 * end.
 */
#include "PaneFixture.h"
#include "TestSupport/TemporaryDirectory.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace corvanta::testing {
namespace {

class PaneController : public PaneFixture {
protected:
    // A shell pane running a quiet zsh in the scratch folder.
    std::unique_ptr<TerminalPaneView> shellPane(std::function<void()> onTerminated = nullptr,
                                                const std::string& marker = "one") {
        // ZDOTDIR points zsh at this folder, so it reads this file instead of the user's own; the
        // fixed prompt gives the wait below a $ to look for.
        std::ofstream(folder / ".zshrc") << "PS1='$ '\nunsetopt PROMPT_SP\n";
        auto pane = std::make_unique<TerminalPaneView>(folder.string(), shellEnvironment(marker), true,
                                                       std::move(onTerminated), observable, services());
        pane->resize(640, 384);
        pane->show();
        // Tests type right after this returns, so the prompt must be up first.
        EXPECT_TRUE(
            processEventsUntil([&] { return screenText(*pane->terminal()).find("$") != std::string::npos; }));
        return pane;
    }
    // The marker tells one shell from another: echoing it shows which environment the running
    // shell was given.
    std::map<std::string, std::string> shellEnvironment(const std::string& marker) {
        return {{"ZDOTDIR", folder.string()}, {"PANE_MARKER", marker}};
    }
    static bool shows(const TerminalPaneView& pane, const std::string& text) {
        return processEventsUntil(
            [&] { return screenText(*pane.terminal()).find(text) != std::string::npos; });
    }

    TemporaryDirectory folder;
};

TEST_F(PaneController, StartsItsClientOnceTheViewIsLargerThanOnePixel) {
    auto pane = agentPane(QSize(0, 0));
    EXPECT_TRUE(channels.made.empty());
    pane->resize(1, 300);
    settle();
    EXPECT_TRUE(channels.made.empty()) << "1 pixel wide is no size yet";
    pane->resize(400, 300);
    settle();
    ASSERT_EQ(channels.made.size(), 1u);
    EXPECT_TRUE(channels.last().startCalled);
    pane->resize(500, 320);
    settle();
    EXPECT_EQ(channels.made.size(), 1u);
}

TEST_F(PaneController, ASameTransportKeepsTheClientAndADifferentOneReplacesIt) {
    auto pane = agentPane();
    auto& first = attached("old-screen");
    // A new transport object with equal words counts as the same one, so the client stays; %2
    // below differs and replaces it.
    pane->setTransport(TerminalTransport::control({"quolt", "attach", "%1"}));
    pane->setActive(true);
    settle();
    EXPECT_EQ(channels.made.size(), 1u);
    EXPECT_FALSE(first.stopped);

    pane->setTransport(TerminalTransport::control({"quolt", "attach", "%2"}));
    settle();
    EXPECT_TRUE(first.stopped);
    ASSERT_EQ(channels.made.size(), 2u);
    EXPECT_EQ(channels.last().command, (std::vector<std::string>{"quolt", "attach", "%2"}));
    EXPECT_EQ(screenText(*pane->terminal()).find("old-screen"), std::string::npos) << "the display was reset";
    EXPECT_EQ(pane->coordinator().reattachments, 0) << "a new transport is no reattach";
}

TEST_F(PaneController, KeysTypedInOneTurnGoOutAsOneInputLineAndNothingAfterTearDown) {
    auto pane = agentPane();
    auto& client = attached("$ ");
    client.sent.clear();
    QTest::keyClicks(pane->terminal(), "abc");
    EXPECT_TRUE(client.sent.empty()) << "sent when the turn ends";
    settle();
    EXPECT_EQ(client.sent, std::vector<std::string>{R"({"bytes":"YWJj","type":"terminal.input"})"});
    QTest::keyClicks(pane->terminal(), "d");
    settle();
    EXPECT_EQ(client.sent.size(), 2u);

    // These keys are still waiting for the end of the turn when tearDown() runs, so they are
    // dropped and the count stays at 2.
    QTest::keyClicks(pane->terminal(), "late");
    pane->coordinator().tearDown();
    settle();
    EXPECT_EQ(client.sent.size(), 2u);
}

TEST_F(PaneController, OnlyWebLinksWithAHostOpen) {
    auto pane = agentPane();
    struct Case {
        std::string link;
        bool opens;
    };
    const std::vector<Case> cases{
        {"https://example.com/pull/1", true},  {"HTTPS://example.com", true},
        {"http://localhost:8080/", true},      {"file:///etc/passwd", false},
        {"mailto:someone@example.com", false}, {"http:///nohost", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& entry : cases) {
        // Emptied for each link, so the size is 1 or 0 for that link alone.
        opened.clear();
        pane->coordinator().requestOpenLink(*pane->terminal(), entry.link);
        EXPECT_EQ(opened.size(), entry.opens ? 1u : 0u) << entry.link;
    }
}

TEST_F(PaneController, OnlyShellsMayWriteTheClipboard) {
    QApplication::clipboard()->setText("before");
    auto agent = agentPane();
    attached("\x1b]52;c;YWdlbnQ=\x07"); // "agent"
    EXPECT_EQ(QApplication::clipboard()->text(), "before");

    auto shell = shellPane();
    // Fed to the terminal directly, as if the shell had printed it; the same kind of sequence left
    // the clipboard alone in the agent pane.
    shell->terminal()->feed(std::string_view("\x1b]52;c;c2hlbGw=\x07")); // "shell"
    EXPECT_EQ(QApplication::clipboard()->text(), "shell");
}

// A file whose clipboard read carries line ends in its selection, shown by `cat` in a shell pane:
// the answer lands in the shell's input once `cat` ends, and must not run the command it names.
TEST_F(PaneController, AClipboardReadShownInAShellRunsNothing) {
    QApplication::clipboard()->setText("clip");
    const std::string reproducer = std::string(CORVANTA_FIXTURES_DIR) +
                                   "/../Fuzz/TerminalStream/crashes-fixed/osc52-read-answer-with-line-ends";
    std::filesystem::copy_file(reproducer, folder / "answer.bin");
    auto pane = shellPane();
    // The typed line holds $((6*7)) and only its output holds 42, so the echo of the keys cannot
    // satisfy the wait.
    QTest::keyClicks(pane->terminal(), "cat answer.bin; echo shown-$((6*7))");
    QTest::keyClick(pane->terminal(), Qt::Key_Return);
    ASSERT_TRUE(shows(*pane, "shown-42"));
    // Whatever the answer typed is read before this line: once it runs, the answer has had its turn.
    QTest::keyClick(pane->terminal(), Qt::Key_U, Qt::ControlModifier);
    // Ctrl+U has just cleared what the answer may have left on the input line, so this command
    // starts on an empty one.
    QTest::keyClicks(pane->terminal(), "echo after-$((6*7))");
    QTest::keyClick(pane->terminal(), Qt::Key_Return);
    ASSERT_TRUE(shows(*pane, "after-42"));
    // The file would exist had the shell run the command named in the answer.
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned-by-answer"));
}

TEST_F(PaneController, KeysGoStraightToTheShellAndItsExitIsToldOnce) {
    int terminated = 0;
    auto pane = shellPane([&] { ++terminated; });
    QTest::keyClicks(pane->terminal(), "echo $PANE_MARKER-$((6*7))");
    QTest::keyClick(pane->terminal(), Qt::Key_Return);
    EXPECT_TRUE(shows(*pane, "one-42"));
    QTest::keyClicks(pane->terminal(), "exit");
    QTest::keyClick(pane->terminal(), Qt::Key_Return);
    EXPECT_TRUE(processEventsUntil([&] { return terminated > 0; }));
    // A second call, if one came, would have its chance here.
    settle();
    EXPECT_EQ(terminated, 1);
}

TEST_F(PaneController, AShellWhoseExitClosesItsPaneEndsCleanly) {
    std::unique_ptr<TerminalPaneView> pane;
    // The callback destroys the very pane that is calling it, so the pane must not touch its own
    // members once the callback has returned.
    pane = shellPane([&] { pane.reset(); }); // as a tab closes when its shell ends
    QTest::keyClicks(pane->terminal(), "exit");
    QTest::keyClick(pane->terminal(), Qt::Key_Return);
    EXPECT_TRUE(processEventsUntil([&] { return !pane; }));
    settle();
}

TEST_F(PaneController, AnotherShellTransportEndsTheShellItReplaces) {
    auto pane = shellPane();
    const pid_t first = pane->terminal()->process->processId();
    ASSERT_GT(first, 0);
    pane->setTransport(TerminalTransport::shell(folder.string(), shellEnvironment("two")));
    // Signal 0 sends nothing and only asks whether the process exists; an exited child still
    // counts until it is reaped.
    EXPECT_TRUE(processEventsUntil([&] { return kill(first, 0) != 0; })) << "the old shell still runs";
    ASSERT_TRUE(pane->terminal()->process);
    EXPECT_NE(pane->terminal()->process->processId(), first);
    QTest::keyClicks(pane->terminal(), "echo $PANE_MARKER-$((6*7))");
    QTest::keyClick(pane->terminal(), Qt::Key_Return);
    EXPECT_TRUE(shows(*pane, "two-42"));
}

TEST_F(PaneController, DismantlingAPaneEndsItsShell) {
    auto pane = shellPane();
    // Read first, since the process can no longer be reached through the pane after the reset.
    const pid_t shell = pane->terminal()->process->processId();
    pane.reset();
    EXPECT_TRUE(processEventsUntil([&] { return kill(shell, 0) != 0; }));
}

} // namespace
} // namespace corvanta::testing
