/*
 * Checks the exact words of the command that runs a payload as the sandbox user, both directly and
 * for the terminal server. Nothing is started: the launcher derives user, home, workspace and
 * profile from one name, and the tests compare the word lists it builds.
 */
#include "CorvantaData/Sessions/Launch/SandvaultLauncher.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(SandvaultLauncherTests, RunsThePayloadAsTheSandboxUserInAFixedEnvironment) {
    SandvaultLauncher launcher{"ada"};
    EXPECT_EQ(launcher.sandboxUser(), "sandvault-ada");
    EXPECT_EQ(launcher.sandboxHome(), "/home/sandvault-ada");
    EXPECT_EQ(launcher.sharedWorkspace(), "/home/Shared/sv-ada");
    EXPECT_EQ(launcher.sandboxProfile(), "/var/sandvault/sandbox-sandvault-ada.sb");

    // The payload is one word, passed on as it is: its quoting is the caller's.
    std::string payload = "echo 'it'\\''s' \"~\"; rm -f '/tmp/a b'";
    auto words = launcher.command(payload, "/home/Shared/sv-ada/w/x", "0C247A3E-6E5F-495A-93FC-E621E1F8C36C",
                                  "corvanta-version");
    // The order carries meaning: env -i empties the environment, so each variable passed on has to
    // be named between -i and the runner's path. GIT_CONFIG_COUNT has to match the numbered pairs
    // after it, here one pair with index 0.
    EXPECT_EQ(words, (std::vector<std::string>{
                         "sudo",
                         "--set-home",
                         "--user=sandvault-ada",
                         "/usr/bin/env",
                         "-i",
                         "HOME=/home/sandvault-ada",
                         "USER=sandvault-ada",
                         "SHELL=/bin/zsh",
                         "TERM=xterm-256color",
                         "COLORTERM=truecolor",
                         "LANG=en_US.UTF-8",
                         "INITIAL_DIR=/home/Shared/sv-ada/w/x",
                         "SHARED_WORKSPACE=/home/Shared/sv-ada",
                         "SV_SESSION_ID=0C247A3E-6E5F-495A-93FC-E621E1F8C36C",
                         "CORVANTA_SESSION=corvanta-version",
                         "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
                         "GIT_CONFIG_COUNT=1",
                         "GIT_CONFIG_KEY_0=safe.directory",
                         "GIT_CONFIG_VALUE_0=/home/Shared/sv-ada/*",
                         "/usr/local/libexec/corvanta-sandbox",
                         "-f",
                         "/var/sandvault/sandbox-sandvault-ada.sb",
                         "/bin/zsh",
                         "-c",
                         payload,
                     }));
}

TEST(SandvaultLauncherTests, APayloadReachesZshUnchangedAndTheTerminalServersCommandsSayWhereTheyRun) {
    SandvaultLauncher launcher{"ada"};
    // The second payload holds a real line break, which has to survive inside the single word.
    for (const std::string payload : {"cd \"$HOME\"", "printf 'a\nb'", "printf '%s' 'a b' \"c\\\\d\""}) {
        auto words = launcher.command(payload, "/w", "id", "name");
        EXPECT_EQ(words.back(), payload);
        // No login shell anywhere on the way in.
        EXPECT_EQ(std::count(words.begin(), words.end(), "--login"), 0);
        EXPECT_EQ(std::count(words.begin(), words.end(), "-i"), 1) << "env's, not sudo's";

        auto server = launcher.terminalServerCommand(payload, "/w", "id", "name");
        // The last three words are /bin/zsh, -c and the payload, so the flag lands after the
        // profile's path and before the shell. The insertion has to follow the checks above, which
        // concern the plain command.
        words.insert(words.end() - 3, "--terminal-server");
        EXPECT_EQ(server, words);
    }
}

} // namespace
} // namespace corvanta
