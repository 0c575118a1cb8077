#include "CorvantaData/Processes/CommandError.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(CommandErrorRedactionTest, TheDescriptionHoldsNoUserInfoOfAURL) {
    struct Case {
        std::string command;
        std::string standardError;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"git push https://x-access-token:ghp_secret@github.com/acme/repo.git abc:refs/heads/feature",
         "fatal: unable to access 'https://bob:pa55@github.com/acme/repo.git/': 403\n",
         "`git push https://***@github.com/acme/repo.git abc:refs/heads/feature` failed (128): fatal: unable "
         "to "
         "access 'https://***@github.com/acme/repo.git/': 403\n"},
        {"git push origin feature", "error: failed to push some refs to 'https://github.com/acme/repo.git'\n",
         "`git push origin feature` failed (128): error: failed to push some refs to "
         "'https://github.com/acme/repo.git'\n"},
        {"git push git@github.com:acme/repo.git feature", "",
         "`git push git@github.com:acme/repo.git feature` failed (128): "},
    };
    for (const auto& c : cases) {
        CommandError error(c.command, ProcessResult{128, "", c.standardError, false});
        EXPECT_EQ(error.errorDescription(), c.expected);
        EXPECT_EQ(std::string(error.what()), c.expected);
    }
}

} // namespace
} // namespace corvanta
