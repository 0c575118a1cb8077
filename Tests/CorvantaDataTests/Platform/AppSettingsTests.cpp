/*
 * Pins how stored settings of any JSON type are turned into intervals, switches, review options
 * and a review agent. The tables put one raw value after another under a key and compare what the
 * typed getter makes of it, with an absent value standing for a setting never made. The last test
 * uses a file-backed store to show that the getters hold no copy of their own.
 */
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaData/Platform/FileUserDefaults.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;

namespace {

using Stored = std::optional<nlohmann::json>;

TEST(AppSettings, PollIntervalDefaultsToFiveSeconds) {
    // Numbers, numeric text and booleans are all read as whole seconds, so 2.9 is cut to 2 and
    // true gives 1. Whatever does not end up above zero, such as -3 or "abc", falls back to 5.
    struct Case {
        Stored stored;
        std::int64_t seconds;
    } cases[] = {{std::nullopt, 5}, {0, 5},     {-3, 5},  {1, 1},    {600, 600},
                 {"15", 15},        {"abc", 5}, {2.9, 2}, {true, 1}, {"", 5}};
    InMemoryUserDefaults defaults;
    for (const auto& c : cases) {
        defaults.set("pollIntervalSeconds", c.stored);
        EXPECT_EQ(AppSettings::pollInterval(defaults), c.seconds) << (c.stored ? c.stored->dump() : "unset");
    }
}

TEST(AppSettings, StackIntervalDefaultsToAMinute) {
    // Unlike the poll interval this one keeps fractions, so 0.5 and the text "2.5" pass unchanged.
    // Zero, negative values and text that is no number give 60.
    struct Case {
        Stored stored;
        double seconds;
    } cases[] = {{std::nullopt, 60}, {0, 60}, {-1, 60}, {0.5, 0.5}, {"2.5", 2.5}, {"x", 60}, {120, 120}};
    InMemoryUserDefaults defaults;
    for (const auto& c : cases) {
        defaults.set("stackRefreshSeconds", c.stored);
        EXPECT_DOUBLE_EQ(AppSettings::stackInterval(defaults), c.seconds)
            << (c.stored ? c.stored->dump() : "unset");
    }
}

TEST(AppSettings, SwitchesAreOnUntilSomethingIsStored) {
    // Only a missing value gives the default of on. A stored value that cannot be read as yes,
    // such as "abc" or an array, turns the switch off instead of falling back.
    struct Case {
        Stored stored;
        bool on;
    } cases[] = {{std::nullopt, true},
                 {true, true},
                 {false, false},
                 {0, false},
                 {1, true},
                 {"NO", false},
                 {"YES", true},
                 {"", false},
                 {"abc", false},
                 {nlohmann::json::array(), false}};
    InMemoryUserDefaults defaults;
    for (const auto& c : cases) {
        // Both keys get the same value, which holds the two getters to one table.
        defaults.set("requireSignedCommits", c.stored);
        defaults.set("inhibitsSleepWhileWorking", c.stored);
        auto name = c.stored ? c.stored->dump() : "unset";
        EXPECT_EQ(AppSettings::requiresSignedCommits(defaults), c.on) << name;
        EXPECT_EQ(AppSettings::inhibitsSleep(defaults), c.on) << name;
    }
}

TEST(AppSettings, ReviewOptionsPerAgent) {
    EXPECT_EQ(AppSettings::reviewModelKey(AgentKind::claudeCode), "reviewModel.claude");
    EXPECT_EQ(AppSettings::reviewModelKey(AgentKind::codexCLI), "reviewModel.codex");
    EXPECT_EQ(AppSettings::reviewEffortKey(AgentKind::claudeCode), "reviewEffort.claude");
    EXPECT_EQ(AppSettings::reviewEffortKey(AgentKind::codexCLI), "reviewEffort.codex");

    InMemoryUserDefaults defaults;
    // A blank model has to come out as no model, just like the effort that is never stored for
    // claude.
    defaults.set("reviewModel.codex", "");
    defaults.set("reviewEffort.codex", "high");
    defaults.set("reviewModel.claude", "opus");
    EXPECT_EQ(AppSettings::reviewOptions(AgentKind::codexCLI, defaults),
              (AgentLaunchOptions{std::nullopt, "high"}));
    EXPECT_EQ(AppSettings::reviewOptions(AgentKind::claudeCode, defaults),
              (AgentLaunchOptions{"opus", std::nullopt}));
}

TEST(AppSettings, ReviewAgentIsOneOfTheAgentWords) {
    // The match is exact: "Claude" with a capital is no agent, and neither is a number.
    struct Case {
        Stored stored;
        std::optional<AgentKind> agent;
    } cases[] = {{"claude", AgentKind::claudeCode},
                 {"codex", AgentKind::codexCLI},
                 {"gemini", std::nullopt},
                 {"Claude", std::nullopt},
                 {"", std::nullopt},
                 {std::nullopt, std::nullopt},
                 {1, std::nullopt}};
    InMemoryUserDefaults defaults;
    for (const auto& c : cases) {
        defaults.set("reviewAgent", c.stored);
        EXPECT_EQ(AppSettings::reviewAgent(defaults), c.agent) << (c.stored ? c.stored->dump() : "unset");
    }
}

TEST(AppSettings, ReadsTheStoreAnewOnEveryCall) {
    TemporaryDirectory folder;
    FileUserDefaults defaults(folder / "Corvanta/defaults.json");
    EXPECT_EQ(AppSettings::pollInterval(defaults), 5);
    // Stored as text and read back as the number 15, the same conversion as in the table above.
    defaults.set(AppSettings::pollIntervalKey, "15");
    EXPECT_EQ(AppSettings::pollInterval(defaults), 15);
    defaults.set(AppSettings::requireSignedCommitsKey, false);
    EXPECT_FALSE(AppSettings::requiresSignedCommits(defaults));
    // A second store on the same file sees both values while the first is still open, so set()
    // must have written them by the time it returns.
    FileUserDefaults reread(folder / "Corvanta/defaults.json");
    EXPECT_EQ(AppSettings::pollInterval(reread), 15);
    EXPECT_FALSE(AppSettings::requiresSignedCommits(reread));
    // With the key gone the switch is back at its default of on.
    reread.remove(AppSettings::requireSignedCommitsKey);
    EXPECT_TRUE(AppSettings::requiresSignedCommits(reread));
}

} // namespace
