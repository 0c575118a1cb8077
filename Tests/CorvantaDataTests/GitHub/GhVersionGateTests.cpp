// A gh older than the client's commands need refuses every request with one message, asked once.

#include "CorvantaData/GitHub/GhVersionGate.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(GhVersionGateTests, OnlyAVersionBelowTheNeededOneIsRefusedComparedByNumber) {
    const std::string refusedDebian = "gh 2.23.0 is too old: Corvanta needs gh 2.48 or later. Install a "
                                      "current gh from GitHub's package repository (https://cli.github.com).";
    const struct {
        const char* output;
        std::optional<std::string> refusal;
    } cases[] = {
        {"gh version 2.23.0 (2023-02-27 Debian "
         "2.23.0+dfsg1-1)\nhttps://github.com/cli/cli/releases/tag/v2.23.0\n",
         refusedDebian},
        {"gh version 2.47.9 (2024-04-01)\n",
         "gh 2.47.9 is too old: Corvanta needs gh 2.48 or later. Install a "
         "current gh from GitHub's package repository (https://cli.github.com)."},
        // 2.9 is older than 2.48, though it sorts after it as text.
        {"gh version 2.9\n",
         "gh 2.9.0 is too old: Corvanta needs gh 2.48 or later. Install a current gh from "
         "GitHub's package repository (https://cli.github.com)."},
        {"gh version 2.48.0 (2024-04-17)\n", std::nullopt},
        {"gh version 2.63.2 (2024-12-05)\n", std::nullopt},
        {"gh version 10.0.0\n", std::nullopt},
        // Nothing to go by: the requests run and speak for themselves.
        {"", std::nullopt},
        {"gh version dev\n", std::nullopt},
        {"hub version 2.14.2\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GhVersionGate::refusal(c.output), c.refusal) << c.output;
}

TEST(GhVersionGateTests, AnOldGhIsAskedOnceAndEveryRequestFailsWithTheOneMessage) {
    testing::GhStandIn gh;
    gh.answer({"--version"}, "gh version 2.23.0 (2023-02-27 Debian 2.23.0+dfsg1-1)\n");
    gh.answer({"pr", "list"}, "[]");
    std::vector<std::string> reported;
    auto report = [&](const std::string& message) { reported.push_back(message); };
    GitHubClient client(std::make_shared<GhVersionGate>(gh.runner(), report), [] { return true; });
    for (int request = 0; request < 2; ++request) {
        try {
            client.gh({"pr", "list"}, std::nullopt);
            ADD_FAILURE() << "an old gh ran a request";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.command, "gh pr list");
            EXPECT_NE(error.errorDescription().find("gh 2.23.0 is too old: Corvanta needs gh 2.48 or later"),
                      std::string::npos)
                << error.what();
        }
    }
    EXPECT_FALSE(client.gh({"pr", "list"}, std::nullopt, true).succeeded());
    EXPECT_EQ(gh.arguments(), (std::vector<std::vector<std::string>>{{"--version"}}));
    ASSERT_EQ(reported.size(), 1u) << "told once, however many requests";
    EXPECT_EQ(reported[0].rfind("gh 2.23.0 is too old", 0), 0u) << reported[0];
}

TEST(GhVersionGateTests, ACurrentOrUnreadableGhRunsEveryRequest) {
    for (const auto* version : {"gh version 2.63.2 (2024-12-05)\n", ""}) {
        testing::GhStandIn gh;
        if (*version)
            gh.answer({"--version"}, version);
        gh.answer({"pr", "list"}, "[]");
        gh.answer({"pr", "list"}, "[]");
        bool reported = false;
        GitHubClient client(
            std::make_shared<GhVersionGate>(gh.runner(), [&](const std::string&) { reported = true; }),
            [] { return true; });
        EXPECT_EQ(client.gh({"pr", "list"}, std::nullopt).standardOutput, "[]");
        EXPECT_EQ(client.gh({"pr", "list"}, std::nullopt).standardOutput, "[]");
        EXPECT_EQ(gh.arguments(),
                  (std::vector<std::vector<std::string>>{{"--version"}, {"pr", "list"}, {"pr", "list"}}))
            << version;
        EXPECT_FALSE(reported);
    }
}

// A run without a time limit of its own still gives the version ask one: a gh that never tells its
// version is stopped there, and the request runs as it does when the version cannot be read.
TEST(GhVersionGateTests, AVersionAskPastItsTimeLimitIsStoppedAndTheRequestRuns) {
    using namespace std::chrono_literals;
    testing::GhStandIn gh;
    auto announce = gh.scratch() / "version-asked";
    gh.hold({"--version"}, announce);
    gh.answer({"pr", "list"}, "[]");
    bool reported = false;
    // Room for the stand-in to start and say it was asked on a busy machine; it holds for a minute.
    GhVersionGate gate(
        gh.runner(), [&](const std::string&) { reported = true; }, 3s);

    EXPECT_EQ(gate.run({"gh", "pr", "list"}, std::nullopt, {}).standardOutput, "[]");
    EXPECT_EQ(gh.arguments(), (std::vector<std::vector<std::string>>{{"--version"}, {"pr", "list"}}));
    EXPECT_TRUE(std::filesystem::exists(announce)) << "the version was asked";
    EXPECT_FALSE(std::filesystem::exists(announce.string() + ".finished")) << "the ask was stopped";
    EXPECT_FALSE(reported);
}

} // namespace
} // namespace corvanta
