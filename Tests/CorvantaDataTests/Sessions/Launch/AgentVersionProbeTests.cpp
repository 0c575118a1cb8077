#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/Launch/AgentVersionProbe.h"
#include "CorvantaData/Sessions/Launch/SandvaultLauncher.h"
#include "CorvantaDomain/Kit/Uuid.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// Two host tool folders and a record of which tool copies ran and what went to the sandbox.
struct ProbeTest : ::testing::Test {
    TemporaryDirectory folder;
    std::string first = folder / "first";
    std::string second = folder / "second";
    std::string log = folder / "ran";
    std::vector<std::vector<std::string>> sandboxed;
    AgentVersionProbe probe{std::make_shared<FoundationProcessRunner>(folder / "output"),
                            [this](const std::string& payload, const std::string& directory,
                                   const std::string& sessionID, const std::string& sessionName) {
                                sandboxed.push_back({payload, directory, sessionID, sessionName});
                                return std::vector<std::string>{"printf", "%s\\n", "codex-cli 0.9.1"};
                            },
                            "/home/Shared/sv-ann",
                            {first, second}};

    ProbeTest() {
        std::filesystem::create_directories(first);
        std::filesystem::create_directories(second);
    }

    // A tool copy that notes its folder and prints `output` (to standard error when `toErrors`).
    void tool(const std::string& folderPath, const std::string& name, const std::string& output,
              bool toErrors = false) {
        auto path = folderPath + "/" + name;
        writeFile(path, "#!/bin/sh\necho " + folderPath + " >> " + log + "\necho '" + output + "'" +
                            (toErrors ? " >&2" : "") + "\n");
        chmod(path.c_str(), 0755);
    }
    std::string ran() const { return readFile(log); }
};

TEST_F(ProbeTest, TheFirstHostCopyWithAVersionAnswers) {
    struct Case {
        bool inFirst, firstHasVersion, inSecond;
        std::optional<std::string> version;
        std::string ran;
    };
    ClaudeCodeRunner claude;
    for (const auto& c :
         {Case{false, false, true, "2.1.3", "second"}, Case{true, true, true, "1.0.0", "first"},
          Case{true, false, true, "2.1.3", "first second"}}) {
        std::filesystem::remove_all(first);
        std::filesystem::remove_all(second);
        std::filesystem::create_directories(first);
        std::filesystem::create_directories(second);
        std::filesystem::remove(log);
        if (c.inFirst)
            tool(first, "claude", c.firstHasVersion ? "1.0.0 (Claude Code)" : "no version here", false);
        if (c.inSecond)
            tool(second, "claude", "2.1.3 (Claude Code)");
        EXPECT_EQ(probe.probeVersion(claude), c.version) << c.ran;
        std::string expected;
        for (const auto& word : {std::string("first"), std::string("second")})
            if (c.ran.find(word) != std::string::npos)
                expected += folder / word + "\n";
        EXPECT_EQ(ran(), expected);
        EXPECT_TRUE(sandboxed.empty());
    }
}

TEST_F(ProbeTest, WithoutAHostVersionTheToolIsAskedAsTheSandboxUser) {
    // A version printed only on standard error does not count.
    tool(first, "codex", "codex-cli 0.46.0", true);
    // A file that is not executable is not a tool.
    writeFile(second + "/codex", "#!/bin/sh\necho codex-cli 0.1.0\n");
    CodexRunner codex;
    EXPECT_EQ(probe.probeVersion(codex), "0.9.1");
    ASSERT_EQ(sandboxed.size(), 1u);
    EXPECT_EQ(sandboxed[0][0], "codex --version </dev/null");
    EXPECT_EQ(sandboxed[0][1], "/home/Shared/sv-ann");
    EXPECT_TRUE(isUuid(sandboxed[0][2]));
    EXPECT_EQ(sandboxed[0][3], "corvanta-version");

    // A sandbox command that cannot start gives none.
    probe.sandboxCommand = [](auto&&...) { return std::vector<std::string>{"/nonexistent/tool"}; };
    EXPECT_EQ(probe.probeVersion(codex), std::nullopt);
}

// A copy that never answers (waiting on a terminal or a lock) is stopped at the time limit and
// gives no version: the next copy is asked, and with none left the probe answers none.
TEST_F(ProbeTest, ACopyPastTheTimeLimitIsStoppedAndTheNextIsAsked) {
    using namespace std::chrono_literals;
    struct Case {
        bool secondAnswers;
        bool sandboxStalls;
        std::optional<std::string> version;
    };
    for (const auto& c : {Case{true, false, "2.1.3"}, Case{false, true, std::nullopt}}) {
        SCOPED_TRACE(c.secondAnswers);
        std::filesystem::remove_all(second);
        std::filesystem::create_directories(second);
        std::filesystem::remove(log);
        auto stalling = first + "/claude";
        writeFile(stalling, "#!/bin/sh\necho " + first + " >> " + log + "\nexec sleep 1000\n");
        chmod(stalling.c_str(), 0755);
        if (c.secondAnswers)
            tool(second, "claude", "2.1.3 (Claude Code)");
        probe.sandboxCommand = [&](auto&&...) {
            return c.sandboxStalls ? std::vector<std::string>{"sh", "-c", "exec sleep 1000"}
                                   : std::vector<std::string>{"printf", "%s\\n", "0.9.1"};
        };
        // Long enough for the answering copy on a busy machine; each stalling copy waits it out.
        probe.timeLimit = 2s;

        EXPECT_EQ(probe.probeVersion(ClaudeCodeRunner()), c.version);
        EXPECT_EQ(ran(), first + "\n" + (c.secondAnswers ? second + "\n" : ""));
    }
}

TEST_F(ProbeTest, TheSandboxRouteRunsItsPayloadThroughTheLaunchersWords) {
    // The sudo stand-in checks the words and runs the payload with zsh; the tool is found on its PATH.
    auto bin = folder / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(CORVANTA_FIXTURES_DIR "/Sandbox/sudo", bin + "/sudo");
    tool(bin, "codex", "codex-cli 0.46.0");
    std::string path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    setenv("SUDO_STANDIN_LOG", (folder / "sudo.log").c_str(), 1);
    probe.sandboxCommand = [launcher = SandvaultLauncher{"ann"}](auto&&... words) {
        return launcher.command(words...);
    };
    auto version = probe.probeVersion(CodexRunner());
    setenv("PATH", path.c_str(), 1);
    unsetenv("SUDO_STANDIN_LOG");

    EXPECT_EQ(version, "0.46.0");
    auto log = readFile(folder / "sudo.log");
    EXPECT_NE(log.find("--user=sandvault-ann"), std::string::npos) << log;
    EXPECT_NE(log.find("CORVANTA_SESSION=corvanta-version"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.rfind('\037') + 1), "codex --version </dev/null\n");
}

} // namespace
} // namespace corvanta
