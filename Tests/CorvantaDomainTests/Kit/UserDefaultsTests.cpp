#include "CorvantaDomain/Kit/UserDefaults.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(UserDefaults, Coercions) {
    InMemoryUserDefaults defaults;
    struct Case {
        nlohmann::json value;
        std::int64_t integer;
        double number;
        bool boolean;
    } cases[] = {
        {15, 15, 15, true},
        {"15", 15, 15, true},
        {"abc", 0, 0, false},
        {"0.5", 0, 0.5, false},
        {2.9, 2, 2.9, true},
        {true, 1, 1, true},
        {false, 0, 0, false},
        {"YES", 0, 0, true},
        {"true", 0, 0, true},
        {"no", 0, 0, false},
        {" 7x", 7, 7, true},
        {-3, -3, -3, true},
        {nlohmann::json::array(), 0, 0, false},
        // Only decimal text is a number.
        {"0x10", 0, 0, false},
        {"inf", 0, 0, false},
        {"nan", 0, 0, false},
        {"1e3", 1000, 1000, true},
        {"-.5", 0, -0.5, false},
        {" +15s", 15, 15, true},
        {"", 0, 0, false},
        {"-", 0, 0, false},
    };
    for (auto& c : cases) {
        defaults.set("k", c.value);
        EXPECT_EQ(defaults.integer("k"), c.integer) << c.value;
        EXPECT_DOUBLE_EQ(defaults.number("k"), c.number) << c.value;
        EXPECT_EQ(defaults.boolean("k"), c.boolean) << c.value;
    }
    EXPECT_EQ(defaults.integer("missing"), 0);
    EXPECT_FALSE(defaults.boolean("missing"));
    EXPECT_EQ(defaults.string("missing"), std::nullopt);
}

TEST(UserDefaults, StringReadsTextAndNumbers) {
    InMemoryUserDefaults defaults;
    defaults.set("text", "hello");
    defaults.set("number", 42);
    defaults.set("flag", true);
    EXPECT_EQ(defaults.string("text"), "hello");
    EXPECT_EQ(defaults.string("number"), "42");
    EXPECT_EQ(defaults.string("flag"), std::nullopt);
}

TEST(UserDefaults, ObserversSeeTheirKeyOnlyUntilReleased) {
    InMemoryUserDefaults defaults;
    int calls = 0;
    {
        auto observation = defaults.observe("stackSelection#/a", [&](const std::string& key) {
            EXPECT_EQ(key, "stackSelection#/a");
            EXPECT_EQ(defaults.string(key), "main"); // the new value is visible to the observer
            ++calls;
        });
        defaults.set("stackSelection#/a", "main");
        defaults.set("stackSelection#/b", "other");
        EXPECT_EQ(calls, 1);
    }
    defaults.set("stackSelection#/a", "main");
    EXPECT_EQ(calls, 1);
}

TEST(UserDefaults, SettingNoneRemoves) {
    InMemoryUserDefaults defaults;
    defaults.set("k", "v");
    EXPECT_TRUE(defaults.contains("k"));
    defaults.set("k", std::nullopt);
    EXPECT_FALSE(defaults.contains("k"));
    defaults.set("k", nlohmann::json());
    EXPECT_FALSE(defaults.contains("k"));
}

} // namespace
