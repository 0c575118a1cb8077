#include "quolt/TmuxServer.h"

#include <gtest/gtest.h>

namespace corvanta::quolt {
namespace {

// tmux reads a word ending in ";" as the end of a command unless the ";" is escaped; the escape is
// taken off again, so every word arrives as it was.
TEST(TmuxArgumentTests, AWordEndingInASemicolonIsEscapedAndNothingElseChanges) {
    struct Case {
        std::string word;
        std::string argument;
    };
    std::vector<Case> cases{
        {"codex", "codex"},
        {"codex;", "codex\\;"},
        {";", "\\;"},
        {"a;b", "a;b"},
        {"a\\;", "a\\\\;"},
        {"", ""},
        {"#{pane_id}", "#{pane_id}"},
        {"/work/tree;", "/work/tree\\;"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(tmuxArgument(entry.word), entry.argument) << entry.word;
}

TEST(TmuxArgumentTests, SeveralCommandsAreJoinedBySeparatorsOfTheirOwn) {
    TmuxServer server("sock");
    std::vector<std::string> expected{"tmux", "-L",   "sock", "-f",         "/dev/null", "set-option",
                                      "@a",   "x\\;", ";",    "set-option", "@b",        "\\;"};
    EXPECT_EQ(server.commands({{"set-option", "@a", "x;"}, {"set-option", "@b", ";"}}), expected);
}

TEST(TmuxArgumentTests, AFormatLiteralKeepsEveryHashSign) {
    EXPECT_EQ(formatLiteral("/work/a#(touch x)#{pane_id}##"), "/work/a##(touch x)##{pane_id}####");
    EXPECT_EQ(formatLiteral("/plain/path"), "/plain/path");
}

} // namespace
} // namespace corvanta::quolt
