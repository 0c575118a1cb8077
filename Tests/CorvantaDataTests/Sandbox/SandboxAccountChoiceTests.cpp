// Whose sandbox scripts/setup-sandbox.sh makes: the script's own choice, run with an `id` that
// answers for the account of each case and the environment that account's shell would carry. Nothing
// is set up: only the choice runs.

#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta::testing {
namespace {

TEST(SandboxAccountChoice, AnAccountOtherThanRootSetsUpItsOwnWhateverTheEnvironmentSays) {
    TemporaryDirectory folder;
    const std::string bin = folder / "bin";
    std::filesystem::create_directories(bin);
    writeFile(bin + "/id", "#!/bin/sh\n"
                           "case \"$*\" in\n"
                           "  -u) echo \"$TEST_UID\" ;;\n"
                           "  -un) echo \"$TEST_NAME\" ;;\n"
                           "  *) echo \"unexpected: id $*\" >&2; exit 1 ;;\n"
                           "esac\n");
    ::chmod((bin + "/id").c_str(), 0755);
    struct Case {
        const char* name;
        const char* uid;
        const char* caller;
        const char* sudoUser; // "" for none
        const char* named;    // "" for none
        int status;
        const char* account;
        const char* said; // in the reason, or in the refusal
    };
    const Case cases[] = {
        {"a shell entered with sudo -iu ann", "1000", "ann", "root", "", 0, "ann",
         "the account that runs it"},
        {"ann's own shell", "1000", "ann", "", "", 0, "ann", "the account that runs it"},
        {"ann, with another's SUDO_USER", "1000", "ann", "bob", "", 0, "ann", "the account that runs it"},
        {"ann naming herself", "1000", "ann", "root", "ann", 0, "ann", "the account that runs it"},
        {"ann naming bob", "1000", "ann", "", "bob", 2, "", "sets up the sandbox of ann only"},
        {"root through sudo from ann", "0", "root", "ann", "", 0, "ann", "SUDO_USER"},
        {"root naming bob", "0", "root", "ann", "bob", 0, "bob", "named with --account"},
        {"root on its own", "0", "root", "", "", 0, "root", "name another with --account"},
    };
    FoundationProcessRunner runner;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string script = std::string(CORVANTA_SOURCE_DIR) + "/scripts/sandbox-account.sh";
        auto result = runner.run({"bash", "-c",
                                  ". \"$1\"; choose_sandbox_account \"$2\" || exit; "
                                  "printf '%s\\n%s\\n' \"$account\" \"$account_reason\"",
                                  "choice", script, test.named},
                                 std::nullopt,
                                 {{"PATH", bin + ":/usr/bin:/bin"},
                                  {"TEST_UID", test.uid},
                                  {"TEST_NAME", test.caller},
                                  {"SUDO_USER", test.sudoUser}},
                                 std::nullopt);
        EXPECT_EQ(result.status, test.status) << result.standardError;
        if (test.status == 0) {
            EXPECT_EQ(result.standardOutput.substr(0, result.standardOutput.find('\n')), test.account);
            EXPECT_NE(result.standardOutput.find(test.said), std::string::npos) << result.standardOutput;
        } else {
            EXPECT_EQ(result.standardOutput, "");
            EXPECT_NE(result.standardError.find(test.said), std::string::npos) << result.standardError;
        }
    }
}

} // namespace
} // namespace corvanta::testing
