/*
 * Checks which sentence explains a sandbox that cannot be used, against a machine described by a
 * set of absent names and an optional refusal.
 */
#include "CorvantaData/Sessions/Launch/SandboxSetup.h"

#include <gtest/gtest.h>
#include <set>

namespace corvanta {
namespace {

// The user is checked before the runner: with both absent, only the user is named. The refusal of
// namespaces is told with every piece present, and its sentence carries no set-up command because
// nothing is missing.
TEST(SandboxSetupTest, NamesTheFirstMissingPieceAndTheCommandThatSetsItUp) {
    SandvaultLauncher launcher{"ann"};
    struct Case {
        std::set<std::string> absent;
        std::optional<std::string> refusal;
        std::optional<std::string> problem;
    };
    const std::string setUp = ". Set it up with `scripts/setup-sandbox.sh` (`make run` runs it).";
    const std::string runner = "/usr/local/libexec/corvanta-sandbox";
    const std::string profile = "/var/sandvault/sandbox-sandvault-ann.sb";
    for (const auto& [absent, refusal, problem] : std::vector<Case>{
             {{}, std::nullopt, std::nullopt},
             {{"sandvault-ann", runner},
              std::nullopt,
              "The sandbox is not set up: there is no user `sandvault-ann`" + setUp},
             {{profile},
              std::nullopt,
              "The sandbox is not set up: the profile `" + profile + "` is missing" + setUp},
             {{runner},
              std::nullopt,
              "The sandbox is not set up: the sandbox runner `" + runner + "` is missing" + setUp},
             {{"/usr/bin/bwrap"},
              std::nullopt,
              "The sandbox is not set up: bubblewrap (`/usr/bin/bwrap`) is missing" + setUp},
             {{},
              "they are refused",
              "The sandbox cannot start: bubblewrap needs user namespaces, and they are refused."},
         }) {
        SandboxSetup::Probe probe;
        probe.userExists = [&](const std::string& user) { return !absent.contains(user); };
        // The user, file and executable questions share one set, so a name counts as present
        // unless the case lists it. The table therefore does not show whether a path is asked
        // about as a file or as an executable.
        probe.isFile = [&](const std::string& path) { return !absent.contains(path); };
        probe.isExecutable = [&](const std::string& path) { return !absent.contains(path); };
        probe.namespacesRefusal = [&] { return refusal; };
        EXPECT_EQ(SandboxSetup::problem(launcher, probe), problem);
    }
}

} // namespace
} // namespace corvanta
