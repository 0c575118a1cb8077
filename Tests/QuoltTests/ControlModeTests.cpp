/*
 * Checks the functions that turn tmux control-mode text into plain values and terminal bytes.
 * Control lines are split into pane and data, the data is decoded from its octal escapes, and a
 * screen state with its rows becomes one repaint. No server is needed: inputs and expected results
 * are literals, mostly in tables whose failures print the input.
 */
#include "quolt/ControlMode.h"

#include <gtest/gtest.h>

namespace corvanta::quolt {
namespace {

TEST(ControlModeTests, OutputDataIsDecodedFromOctalEscapes) {
    struct Case {
        std::string escaped;
        std::string bytes;
    };
    // A backslash counts as an escape only with three octal digits after it. In "a\\\\101" the
    // text is a\\101: the first backslash is followed by another, so it stays, and \101 becomes A.
    // The NUL case gives its length, 2, because the literal alone would end at the NUL.
    std::vector<Case> cases{
        {"plain text", "plain text"},
        {"a\\015\\012b", "a\r\nb"},
        {"\\033[1mbold\\033[0m", "\x1b[1mbold\x1b[0m"},
        {"back\\134slash", "back\\slash"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\\000\\377", std::string("\0\xff", 2)},
        // Not an escape: left as it came.
        {"\\9x", "\\9x"},
        {"end\\01", "end\\01"},
        {"\\", "\\"},
        {"a\\\\101", "a\\A"},
        {"\\101\\102", "AB"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(decodeControlOutput(entry.escaped), entry.bytes) << entry.escaped;
}

TEST(ControlModeTests, OutputLinesNameTheirPane) {
    struct Case {
        std::string line;
        std::optional<std::pair<std::string, std::string>> output; // pane and data
    };
    // Only the first lone ":" ends the extended fields, so a later one belongs to the data. The
    // \\033 stays escaped, since splitting a line does not decode it.
    std::vector<Case> cases{
        {"%output %12 hello world", {{"%12", "hello world"}}},
        {"%output %3", {{"%3", ""}}},
        // With flow control: the age, maybe more fields, then a lone ":" before the data.
        {"%extended-output %12 0 : hello : world", {{"%12", "hello : world"}}},
        {"%extended-output %4 1503 future fields : \\033[m", {{"%4", "\\033[m"}}},
        {"%extended-output %4 7 :", {{"%4", ""}}},
        {"%extended-output %4 7 no colon", std::nullopt},
        {"%extended-output %4", std::nullopt},
        {"%begin 1 2 1", std::nullopt},
        {"%outputs %1 x", std::nullopt},
    };
    for (const auto& entry : cases) {
        auto output = controlOutput(entry.line);
        // Must stop the test on a mismatch: the lines below dereference the expected pair whenever
        // a result came back.
        ASSERT_EQ(output.has_value(), entry.output.has_value()) << entry.line;
        if (output) {
            EXPECT_EQ(output->pane, entry.output->first) << entry.line;
            EXPECT_EQ(output->data, entry.output->second) << entry.line;
        }
    }
}

TEST(ControlModeTests, APauseNamesItsPane) {
    EXPECT_EQ(pausedPane("%pause %7"), "%7");
    EXPECT_FALSE(pausedPane("%continue %7"));
    EXPECT_FALSE(pausedPane("%output %7 %pause %7"));
}

TEST(ControlModeTests, ARepaintDrawsEveryRowInPlaceAndRestoresCursorAndModes) {
    // The cursor comes first, column then row, counted from 0: "4 1" ends up as row 2, column 5 in
    // the repaint. The 17th number, 120, is the history size.
    auto state = parseScreenState("4 1 10 3 1 0 1 0 0 2 0 1 0 0 0 0 120 1");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->historySize, 120);
    std::string bytes = repaintBytes({"$ ls", "", "\x1b[31mred\x1b[39m"}, *state);
    EXPECT_EQ(bytes.find("\x1b[?1049l\x1b[0m\x1b[r\x1b[H\x1b[2J"), 0u);
    EXPECT_NE(bytes.find("\x1b[1;1H$ ls"), std::string::npos);
    EXPECT_NE(bytes.find("\x1b[3;1H\x1b[31mred"), std::string::npos);
    // An empty row needs no drawing, as the opening erase has already blanked it.
    EXPECT_EQ(bytes.find("\x1b[2;1H"), std::string::npos);
    EXPECT_NE(bytes.find("\x1b[?1h"), std::string::npos);    // cursor keys in application mode
    EXPECT_NE(bytes.find("\x1b[?2004h"), std::string::npos); // bracketed pastes
    // The cursor goes back last, visible.
    EXPECT_EQ(bytes.substr(bytes.size() - 12), "\x1b[2;5H\x1b[?25h");

    EXPECT_FALSE(parseScreenState("                "));
}

TEST(ControlModeTests, TheLastBracketedPasteSwitchInTheOutputCounts) {
    struct Case {
        std::string output;
        // None means the output left the mode alone, which differs from switching it off.
        std::optional<bool> state;
    };
    // The reset, ESC c, is split into two literals because c is a hex digit and would be read as
    // part of \x1b. It counts as off. A sequence cut off before its final letter switches nothing.
    std::vector<Case> cases{
        {"plain", std::nullopt},
        {"\x1b[?2004h$ ", true},
        {"\x1b[?2004h\r\n\x1b[?2004l", false},
        {"\x1b[?2004l...\x1b[?2004h", true},
        {"\x1b[?2004h then a reset \x1b"
         "c",
         false},
        {"\x1b[?2004", std::nullopt},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(bracketedPasteSwitch(entry.output), entry.state) << entry.output;
}

} // namespace
} // namespace corvanta::quolt
