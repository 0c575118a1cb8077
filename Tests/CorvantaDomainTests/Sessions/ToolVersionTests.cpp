#include "CorvantaDomain/Sessions/ToolVersion.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(ToolVersion, ReadsComponents) {
    struct Case {
        const char* text;
        std::vector<std::int64_t> components;
    } cases[] = {
        {"2.0.1 (Claude Code)", {2, 0, 1}},
        {"1.2.3-beta4", {1, 2, 34}}, // the digits of a piece are joined
        {"r1.5", {1, 5}},
        {"1.rc.2", {1, 0, 2}}, // a piece without digits reads as 0
        {"", {}},
        {"..1..2.", {1, 2}},  // empty pieces are dropped
        {"1.\u0663", {1, 0}}, // Arabic-Indic three is a number but not an ASCII digit
        {"1.\u00BD", {1, 0}}, // so is one half
        {"1.\uFF17", {1, 0}}, // full-width seven
        {"9223372036854775807.1", {9223372036854775807, 1}},
        {"9223372036854775808.1", {0, 1}}, // too large for 64 bits
        {"-3.+4", {3, 4}},                 // signs are not number characters
    };
    for (auto& c : cases)
        EXPECT_EQ(ToolVersion::components(c.text), c.components) << c.text;
}

TEST(ToolVersion, ComparesNumerically) {
    struct Case {
        const char* version;
        const char* other;
        bool older;
    } cases[] = {
        {"1.2.9", "1.10.0", true},
        {"1.10.0", "1.2.9", false},
        {"1.2", "1.2.0", true},
        {"1.2.0", "1.2", false},
        {"1.2.3", "1.2.3", false},
        {"", "0", true},
        {"", "", false},
        {"0", "", false},
        {"2.0.1 (Claude Code)", "2.0.10", true},
        {"codex-cli 0.46.0", "0.45.9", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(ToolVersion::isOlder(c.version, c.other), c.older) << c.version << " vs " << c.other;
}

} // namespace
