#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "TestSupport/Fifo.h"
#include "TestSupport/TemporaryDirectory.h"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::Fifo;
using corvanta::testing::TemporaryDirectory;

namespace {

constexpr int terminated = 15, killed = 9;

std::vector<std::string> shell(const std::string& script, std::vector<std::string> arguments = {}) {
    std::vector<std::string> command{"sh", "-c", script, "sh"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

class BoundedProcessOutputTest : public ::testing::Test {
protected:
    ProcessResult run(const std::string& script, std::int64_t limit,
                      std::vector<std::string> arguments = {}) {
        return runner.run(shell(script, std::move(arguments)), std::nullopt, {}, limit);
    }

    TemporaryDirectory folder;
    FoundationProcessRunner runner{folder / "output"};
};

TEST_F(BoundedProcessOutputTest, KeepsAtMostTheLimitOfEachStream) {
    struct Case {
        std::string script;
        std::int64_t limit;
        ProcessResult expected;
    } cases[] = {
        // Exactly the limit: nothing is lost and the child ends by itself.
        {"printf 1234567890; printf abcdefghij >&2", 10, {0, "1234567890", "abcdefghij", false}},
        // One byte more: the first bytes are kept and the still running child is asked to terminate.
        {"printf 12345678901; exec sleep 1000", 10, {terminated, "1234567890", "", true}},
        {"printf 12345 >&2; printf 12345678901; exec sleep 1000",
         10,
         {terminated, "1234567890", "12345", true}},
        // A limit of zero: the first byte on either stream is too many.
        {"printf x >&2; exec sleep 1000", 0, {terminated, "", "", true}},
        {"true", 0, {0, "", "", false}},
        // Both streams over: each keeps its own first bytes under the one flag. (TERM is ignored here so
        // that the child gets to write both before it ends.)
        {"trap '' TERM; printf bbbbbbbbbbbb >&2; printf aaaaaaaaaaaa",
         10,
         {0, "aaaaaaaaaa", "bbbbbbbbbb", true}},
        // A character cut at the limit is left out, and only that character.
        {"printf 'a\\303\\251z'; exec sleep 1000", 2, {terminated, "a", "", true}},
        {"printf '\\303\\251'; exec sleep 1000", 1, {terminated, "", "", true}},
        {"printf 'a\\303\\251z'; exec sleep 1000", 3, {terminated, "a\xC3\xA9", "", true}},
        // Invalid bytes within the limit are replaced, not dropped with the rest.
        {"printf 'ok\\377'", 10, {0, "ok\xEF\xBF\xBD", "", false, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.script, c.limit), c.expected) << c.script;
}

TEST_F(BoundedProcessOutputTest, ManyMegabytesOverTheLimitStayBounded) {
    auto result = run("trap '' TERM; head -c 20000000 /dev/zero", 100);
    EXPECT_EQ(result.standardOutput, std::string(100, '\0'));
    EXPECT_TRUE(result.outputLimitExceeded);
}

TEST_F(BoundedProcessOutputTest, AChildIgnoringTheTerminateRequestIsKilledASecondLater) {
    auto result = run("trap '' TERM; printf 12345678901; exec sleep 1000", 10);
    EXPECT_EQ(result, (ProcessResult{killed, "1234567890", "", true}));
}

TEST_F(BoundedProcessOutputTest, ClosedStreamsDoNotEndARunWhileTheChildRuns) {
    Fifo fifo(folder / "fifo");
    auto running = std::async(
        std::launch::async, [&] { return run("exec >&- 2>&-; read x < \"$1\"; exit 7", 10, {fifo.path()}); });
    fifo.send();
    EXPECT_EQ(running.get(), (ProcessResult{7, "", "", false}));
}

TEST_F(BoundedProcessOutputTest, WithinTheLimitTheRunWaitsForDescendantsHoldingTheStreams) {
    Fifo fifo(folder / "fifo");
    auto running = std::async(std::launch::async, [&] {
        return run("echo before; (read x < \"$1\"; echo after) &", 100, {fifo.path()});
    });
    fifo.send();
    EXPECT_EQ(running.get(), (ProcessResult{0, "before\nafter\n", "", false}));
}

TEST_F(BoundedProcessOutputTest, OverTheLimitTheRunEndsWithTheChildDespiteDescendants) {
    Fifo fifo(folder / "fifo");
    auto result = run("(read x < \"$1\"; echo after) & printf 12345678901", 10, {fifo.path()});
    EXPECT_EQ(result.standardOutput, "1234567890");
    EXPECT_TRUE(result.outputLimitExceeded);
    // The descendant is stopped with the child's process group; one left over is let go, not waited for.
    int writer = open(fifo.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
        close(writer);
}

} // namespace
