#include "QuoltFixture.h"
#include "quolt/PaneHandover.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace corvanta::testing {
namespace {

// Sends one datagram to the handover point as the handover command does, with any number of fds.
void sendToPoint(const std::string& path, std::string_view payload, const std::vector<int>& fds) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    iovec data{const_cast<char*>(payload.data()), payload.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof address;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (!fds.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
    }
    ASSERT_EQ(sendmsg(fd, &message, 0), static_cast<ssize_t>(payload.size())) << strerror(errno);
    close(fd);
}

std::string generationBytes(std::uint64_t generation) {
    return std::string(reinterpret_cast<const char*>(&generation), sizeof generation);
}

// The server's end of a pipe is a socket pair made by the tmux server: here this test's own process
// stands for the server, so a pair it makes is the only thing the point may take.
TEST(HandoverPointTest, TakesOnlyOneEndOfASocketPairTheServerMade) {
    TemporaryDirectory folder;
    auto point = quolt::HandoverPoint::open(folder.string(), getpid());
    ASSERT_TRUE(point);
    std::string path = folder / ("attach-" + std::to_string(getpid()));

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    writeFile(folder / "plain", "x");
    int file = open((folder / "plain").c_str(), O_RDONLY | O_CLOEXEC);
    // A connection to a named socket of the "server" has the server as its peer, but a named one.
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string listening = folder / "server.sock";
    std::memcpy(address.sun_path, listening.c_str(), listening.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        const char* name;
        std::string payload;
        std::vector<int> fds;
    };
    std::vector<Case> refused{
        {"no fd", generationBytes(1), {}},
        {"two fds", generationBytes(1), {pair[1], pair[1]}},
        {"short generation", "1234", {pair[1]}},
        {"a file", generationBytes(1), {file}},
        {"a connection to a named socket", generationBytes(1), {connection}},
    };
    for (const auto& entry : refused)
        sendToPoint(path, entry.payload, entry.fds);
    sendToPoint(path, generationBytes(7), {pair[1]});
    auto taken = point->take();
    ASSERT_TRUE(taken) << "the well-formed pipe after the refused ones";
    EXPECT_EQ(taken->generation, 7u);
    EXPECT_TRUE(fcntl(taken->fd, F_GETFL) & O_NONBLOCK);
    // It is the pair's end: what goes in comes out at the other.
    ASSERT_EQ(write(pair[0], "x", 1), 1);
    char got = 0;
    pollfd wait{taken->fd, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    ASSERT_EQ(read(taken->fd, &got, 1), 1);
    EXPECT_EQ(got, 'x');
    EXPECT_FALSE(point->take()) << "nothing more";
    close(taken->fd);

    // A point that waits for another server takes nothing this process made.
    auto other = quolt::HandoverPoint::open(folder / "other", getppid());
    ASSERT_FALSE(other) << "no such folder";
    std::filesystem::create_directories(folder / "other");
    other = quolt::HandoverPoint::open(folder / "other", getppid());
    ASSERT_TRUE(other);
    sendToPoint(folder / ("other/attach-" + std::to_string(getpid())), generationBytes(1), {pair[1]});
    EXPECT_FALSE(other->take());

    for (int fd : {pair[0], pair[1], file, listener, connection})
        close(fd);
}

// A killed attach client leaves its point behind; the next one to open removes it, and no one else's.
TEST(HandoverPointTest, OpeningRemovesThePointsOfClientsThatHaveGone) {
    TemporaryDirectory folder;
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    pid_t living = getppid();
    for (pid_t pid : {gone, living})
        writeFile(folder / ("attach-" + std::to_string(pid)), "");
    writeFile(folder / "attach-notanumber", "");
    auto point = quolt::HandoverPoint::open(folder.string(), getpid());
    ASSERT_TRUE(point);
    EXPECT_FALSE(std::filesystem::exists(folder / ("attach-" + std::to_string(gone))));
    EXPECT_TRUE(std::filesystem::exists(folder / ("attach-" + std::to_string(living))));
    EXPECT_TRUE(std::filesystem::exists(folder / "attach-notanumber"));
    EXPECT_TRUE(std::filesystem::exists(folder / ("attach-" + std::to_string(getpid())))) << "its own";
}

// Through the real handover command, as tmux runs it: its standard input is what arrives.
TEST(HandoverPointTest, TheHandoverCommandPassesItsStandardInput) {
    TemporaryDirectory folder;
    auto point = quolt::HandoverPoint::open(folder.string(), getpid());
    ASSERT_TRUE(point);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(pair[1], 0);
        execl(quoltPath.c_str(), "quolt", "terminal", "session", "handover",
              (folder / ("attach-" + std::to_string(getppid()))).c_str(), "42", nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    auto taken = point->take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->generation, 42u);
    close(taken->fd);
    close(pair[0]);
    close(pair[1]);
}

using QuoltPanePipeTests = QuoltFixture;

// The pane's pipe carries the stream when its paths can be written in a tmux command unquoted; else
// tmux's escaped output does. Either way what is typed arrives as it was and its echo comes back.
TEST_F(QuoltPanePipeTests, TheStreamGoesThroughThePanesPipeOrTmuxsEscapedOutput) {
    struct Case {
        const char* socketFolder;
        bool piped;
    };
    // Short folder names: the hand-over socket lies four folders below, and its whole path, the
    // account's number among them, must fit in a socket's address for the pipe to be used.
    for (const auto& entry : {Case{"p", true}, Case{"s p", false}}) {
        std::filesystem::create_directories(root / entry.socketFolder);
        setenv("TMUX_TMPDIR", (root / entry.socketFolder).c_str(), 1);
        startServer();
        std::string pane = createWorkspace();
        std::string bytes = "ab\xc3\xa9\x01\\\x1b[A";
        std::string out = root / (std::string("received-") + (entry.piped ? "piped" : "escaped"));
        takeRawInput(pane, bytes.size(), out, "printf 'got-\\134-\\001-%s\\n' $((6*7))");
        {
            AttachClient client(pane);
            ASSERT_TRUE(eventually([&] { return isPiped(pane) == entry.piped; })) << entry.socketFolder;
            std::string flags = tmux({"list-clients", "-F", "#{client_flags}"});
            EXPECT_EQ(flags.find("no-output") != std::string::npos, entry.piped) << flags;
            // Typed at the terminal the user sees: its echo comes as the pane writes it, never only in a
            // later picture (which has no control characters).
            ASSERT_TRUE(client.sees("head -c")) << client.bytes;
            client.type(bytes.substr(0, 3));
            client.type(bytes.substr(3));
            ASSERT_TRUE(client.sees("got-\\-\x01-42")) << entry.socketFolder << ": " << client.bytes;
            EXPECT_EQ(readFile(out), bytes) << entry.socketFolder;
        }
        tmux({"kill-server"});
    }
}

// tmux may run a client's first commands before it attaches the client, and keys typed at once are
// among them. Where tmux's escaped output carries the stream, what the pane answers before the attach
// must be in the first picture, as the terminal's own echo is here.
TEST_F(QuoltPanePipeTests, WhatThePaneAnswersBeforeTheEscapedStreamAttachesIsShown) {
    std::filesystem::create_directories(root / "tmux with space");
    setenv("TMUX_TMPDIR", (root / "tmux with space").c_str(), 1);
    startServer();
    std::string pane = createWorkspace();
    ok({"pane", "run", pane, "cat"});
    ASSERT_TRUE(eventually([&] {
        return tmux({"display", "-p", "-t", pane, "#{pane_current_command}"}) == "cat\n";
    }));
    AttachClient client(pane);
    client.type("typed-at-once");
    EXPECT_TRUE(client.sees("typed-at-once")) << client.bytes;
    EXPECT_FALSE(isPiped(pane));
}

// A second client of the pane takes the pipe; the first goes on with tmux's escaped output, and both
// see what the pane prints and what either types.
TEST_F(QuoltPanePipeTests, ASecondClientTakesThePipeAndTheFirstKeepsItsStream) {
    startServer();
    std::string pane = createWorkspace();
    AttachClient first(pane);
    ASSERT_TRUE(first.sees("$"));
    ASSERT_TRUE(eventually([&] { return isPiped(pane); }));
    AttachClient second(pane);
    ASSERT_TRUE(second.sees("$"));
    ok({"pane", "run", pane, "echo both-$((6*7))"});
    EXPECT_TRUE(first.sees("both-42")) << first.bytes;
    EXPECT_TRUE(second.sees("both-42")) << second.bytes;
    first.type("echo first-$((1+1))\r");
    EXPECT_TRUE(first.sees("first-2")) << first.bytes;
    EXPECT_TRUE(second.sees("first-2")) << second.bytes;
    second.type("echo second-$((2+1))\r");
    EXPECT_TRUE(first.sees("second-3")) << first.bytes;
    EXPECT_TRUE(second.sees("second-3")) << second.bytes;
    std::string flags = tmux({"list-clients", "-F", "#{client_flags}"});
    EXPECT_EQ(std::count(flags.begin(), flags.end(), '\n'), 2) << flags;
    EXPECT_NE(flags.find("no-output"), std::string::npos) << flags;
    EXPECT_EQ(flags.find("no-output"), flags.rfind("no-output")) << "one client is piped: " << flags;
}

// A pipe asked for at a repaint that never reaches the client: after a short wait the stream goes on
// with tmux's escaped output, and the keys typed meanwhile arrive.
TEST_F(QuoltPanePipeTests, APipeThatIsNeverHandedOverFallsBackToEscapedOutput) {
    startServer();
    std::string pane = createWorkspace();
    AttachClient client(pane);
    ASSERT_TRUE(client.sees("$"));
    ASSERT_TRUE(eventually([&] { return isPiped(pane); }));
    std::string point =
        quolt::TmuxServer::fromEnvironment().stateDirectory() + "/attach-" + std::to_string(client.child.pid);
    ASSERT_TRUE(std::filesystem::exists(point));
    std::filesystem::remove(point);
    client.send(QuoltTerminal::resizeCommand(100, 30)); // a repaint, with a new pipe
    client.type("echo after-$((6*7))\r");
    ASSERT_TRUE(client.sees("after-42")) << client.bytes;
    EXPECT_EQ(tmux({"list-clients", "-F", "#{client_flags}"}).find("no-output"), std::string::npos);
    EXPECT_FALSE(isPiped(pane));
    client.type("echo again-$((1+1))\r");
    EXPECT_TRUE(client.sees("again-2")) << client.bytes;
}

// Every repaint replaces the pipe, and tmux drops what it has not read of a pipe it closes: keys typed
// just before a repaint, a paste more than tmux reads at once among them, must all reach the program.
TEST_F(QuoltPanePipeTests, KeysTypedJustBeforeARepaintAllArrive) {
    startServer();
    std::string pane = createWorkspace();
    std::string paste;
    for (int i = 0; i < 200'000; ++i)
        paste += static_cast<char>('a' + i % 26);
    std::string bytes = paste + "0123456789";
    std::string out = root / "received";
    takeRawInput(pane, bytes.size(), out);
    AttachClient client(pane);
    ASSERT_TRUE(eventually([&] { return isPiped(pane); }));
    client.type(paste);
    client.send(QuoltTerminal::resizeCommand(100, 30));
    for (size_t i = 0; i < 10; i += 2) {
        client.type(bytes.substr(paste.size() + i, 2));
        client.send(QuoltTerminal::resizeCommand(90 + static_cast<int>(i), 30));
    }
    ASSERT_TRUE(client.sees("got-42")) << client.bytes.substr(0, 2000);
    std::string received = readFile(out);
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes) << "the keys differ";
}

} // namespace
} // namespace corvanta::testing
