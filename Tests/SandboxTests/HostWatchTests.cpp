// Which process the runner watches as its host: past sudo and sudo's monitor, to the process that
// started sudo, however its name is spelled.

#include "TestSupport/TemporaryDirectory.h"
#include "sandbox/HostWatch.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta::sandbox {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

struct FakeProcess {
    pid_t pid;
    std::string name;
    pid_t parent;
    int effectiveOwner;
};

// A /proc holding only `processes`, with the lines the watch reads.
void writeProcesses(const TemporaryDirectory& root, const std::vector<FakeProcess>& processes) {
    for (const auto& process : processes) {
        auto folder = root / std::to_string(process.pid);
        std::filesystem::create_directories(folder);
        writeFile(folder + "/stat", std::to_string(process.pid) + " (" + process.name + ") S " +
                                        std::to_string(process.parent) + " 7 7 0 -1 4194560\n");
        writeFile(folder + "/status", "Name:\t" + process.name + "\nUid:\t1000\t" +
                                          std::to_string(process.effectiveOwner) + "\t0\t0\n");
    }
}

TEST(HostWatchTest, TheHostIsTheFirstAncestorPastSudosOwnProcesses) {
    struct Case {
        std::string what;
        std::vector<FakeProcess> processes;
        pid_t host;
    };
    const Case cases[] = {
        {"sudo between",
         {{30, "corvanta-sandbo", 20, 1001}, {20, "sudo", 10, 0}, {10, "corvanta", 1, 1000}},
         10},
        {"sudo and its monitor",
         {{30, "corvanta-sandbo", 25, 1001},
          {25, "sudo", 20, 0},
          {20, "sudo", 10, 0},
          {10, "corvanta", 1, 1000}},
         10},
        {"started directly", {{30, "corvanta-sandbo", 10, 1001}, {10, "SandboxTests", 1, 1000}}, 10},
        // Only root's sudo is sudo: a process of another account by that name is the host.
        {"a sudo of no privilege", {{30, "corvanta-sandbo", 20, 1001}, {20, "sudo", 10, 1000}}, 20},
        {"a host run as root",
         {{30, "corvanta-sandbo", 20, 1001}, {20, "sudo", 10, 0}, {10, "corvanta", 1, 0}},
         10},
        {"a name with parentheses and spaces",
         {{30, "corvanta-sandbo", 20, 1001}, {20, "sudo", 10, 0}, {10, "a) S 20 (b", 1, 1000}},
         10},
        {"a chain that cannot be read", {{30, "corvanta-sandbo", 20, 1001}, {20, "sudo", 10, 0}}, -1},
        {"more than sudo makes",
         {{30, "corvanta-sandbo", 24, 1001},
          {24, "sudo", 23, 0},
          {23, "sudo", 22, 0},
          {22, "sudo", 21, 0},
          {21, "sudo", 10, 0},
          {10, "corvanta", 1, 1000}},
         -1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        TemporaryDirectory root;
        writeProcesses(root, test.processes);
        EXPECT_EQ(hostOf(30, root.string().c_str()), test.host);
    }
}

} // namespace
} // namespace corvanta::sandbox
