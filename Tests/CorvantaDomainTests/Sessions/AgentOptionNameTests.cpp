/*
 * Identifiers of models and effort levels become readable labels here. AgentOptionName::display
 * labels a single identifier and can be given a map of known names, and ClaudeModelNames::names
 * derives such a map from full model identifiers, keeping the newest version per family.
 * AgentChoices carries a map of that shape beside the lists of models and efforts, and compares by
 * value.
 */
#include "CorvantaDomain/Sessions/AgentChoices.h"
#include "CorvantaDomain/Sessions/AgentOptionName.h"
#include "CorvantaDomain/Sessions/ClaudeModelNames.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// A supplied name wins over the "gpt-" rule, which splits at hyphens, drops empty pieces and
// capitalises the rest: "gpt-5.1-codex-max" becomes "GPT 5.1 Codex Max". Otherwise a word made up
// of lower-case letters gets a title-case first letter, and anything with a digit, hyphen or
// capital stays as it is.
TEST(AgentOptionName, Display) {
    // "Very" must not appear in a result: the built-in label for xhigh takes precedence over the
    // map.
    std::map<std::string, std::string> names{{"opus", "Opus 4.1"}, {"xhigh", "Very"}, {"gpt-5", "Five"}};
    struct Case {
        const char* identifier;
        bool withNames;
        const char* display;
    } cases[] = {
        {"xhigh", true, "Extra High"},
        {"xhigh", false, "Extra High"},
        {"opus", true, "Opus 4.1"},
        {"opus", false, "Opus"},
        {"gpt-5", true, "Five"},
        {"high", false, "High"},
        {"medium", false, "Medium"},
        {"o3", false, "o3"},
        {"claude-opus-4-1", false, "claude-opus-4-1"},
        {"Opus", false, "Opus"},
        {"", false, ""},
        {"gpt-5.1-codex-max", false, "GPT 5.1 Codex Max"},
        {"gpt-4o-mini", false, "GPT 4o Mini"},
        {"gpt-", false, "GPT "},
        {"gpt--5", false, "GPT 5"},
        {"gpt-5-", false, "GPT 5"},
        {"GPT-5", false, "GPT-5"},
        {"élan", false, "Élan"},
        {"straße", false, "Straße"},
        {"ǆungla", false, "ǅungla"}, // title case, not upper case
        {"日本", false, "日本"},     // uncased letters are not lower case
    };
    for (auto& c : cases)
        EXPECT_EQ(AgentOptionName::display(c.identifier,
                                           c.withNames ? names : std::map<std::string, std::string>{}),
                  c.display)
            << c.identifier;
}

TEST(ClaudeModelNames, NewestVersionPerFamily) {
    using Names = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        std::vector<std::string> identifiers;
        // The key keeps the family's spelling while the label is capitalised: "claude-OPUS-4"
        // gives the key "OPUS" and the label "Opus 4".
        Names expected;
    } cases[] = {
        {"typical",
         {"claude-opus-4-1-20250805", "claude-sonnet-4-5[1m]", "claude-haiku-4-5-20251001"},
         {{"opus", "Opus 4.1"}, {"sonnet", "Sonnet 4.5"}, {"haiku", "Haiku 4.5"}}},
        {"longer version wins", {"claude-opus-4", "claude-opus-4-1"}, {{"opus", "Opus 4.1"}}},
        {"order does not matter", {"claude-opus-4-1", "claude-opus-4"}, {{"opus", "Opus 4.1"}}},
        {"numeric comparison",
         {"claude-opus-4-1", "claude-opus-4-10", "claude-opus-4-9"},
         {{"opus", "Opus 4.10"}}},
        {"major wins", {"claude-opus-5", "claude-opus-4-10"}, {{"opus", "Opus 5"}}},
        {"non-integer pieces skipped", {"claude-opus-4-beta-1"}, {{"opus", "Opus 4.1"}}},
        {"upper-case family", {"claude-OPUS-4"}, {{"OPUS", "Opus 4"}}},
        {"family with digit", {"claude-3-5-sonnet-20241022"}, {}},
        {"two pieces", {"claude-opus"}, {}},
        {"no integer", {"claude-opus-latest"}, {}},
        {"only a date", {"claude-opus-20250805"}, {}},
        {"not claude", {"gpt-opus-4", "Claude-opus-4"}, {}},
        {"doubled hyphens", {"claude--opus--4--1"}, {{"opus", "Opus 4.1"}}},
        {"bracket before version", {"claude-opus[x]-4"}, {}},
        {"empty", {}, {}},
    };
    for (auto& c : cases)
        EXPECT_EQ(ClaudeModelNames::names(c.identifiers), c.expected) << c.name;
}

TEST(AgentChoices, ComparesEveryField) {
    AgentChoices a{.models = {"opus", "sonnet"},
                   .version = "2.0.1",
                   .efforts = {"low", "high"},
                   .defaultModel = "opus",
                   .defaultEffort = "high",
                   .names = {{"opus", "Opus 4.1"}}};
    AgentChoices b = a;
    EXPECT_EQ(a, b);
    // The same models in another order count as a change.
    b.models = {"sonnet", "opus"};
    EXPECT_NE(a, b);
    // Starting again from a leaves the version as the sole difference in the next check.
    b = a;
    b.version.reset();
    EXPECT_NE(a, b);
}

} // namespace
