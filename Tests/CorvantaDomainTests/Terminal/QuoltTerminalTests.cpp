/*
 * Checks the JSON lines of the terminal protocol in both directions, and then the Base64 codec
 * that carries their bytes. Incoming lines run through a table that pairs each one with its event,
 * or with std::nullopt for a refusal. Outgoing commands are parsed back before they are compared,
 * so key order does not matter; the raw text is searched where escaping or line breaks are the
 * point. The codec tests pair round trips with refusals of malformed groups and foreign
 * characters.
 */
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Base64.h"
#include "CorvantaDomain/Terminal/QuoltTerminal.h"

#include <gtest/gtest.h>
#include <span>
#include <string>

using namespace corvanta;

namespace {

using Bytes = std::vector<std::uint8_t>;

// "G1s=" holds the sextets 6, 53 and 44, which give 0x1B and 0x5B, the '['. A repeated "bytes" key
// takes its last value. A closed record does not decode "bytes", so "!!" passes there, yet a value
// that is not a string is still refused. Unknown keys are ignored.
TEST(QuoltTerminal, ParsesRecords) {
    struct Case {
        std::string line;
        std::optional<QuoltTerminalEvent> expected;
    } cases[] = {
        {R"({"type":"terminal.frame","bytes":"G1s="})", QuoltTerminalEvent::frame(Bytes{0x1B, '['})},
        {R"({"type":"terminal.frame","bytes":""})", QuoltTerminalEvent::frame({})},
        // Written by a JSON writer that escapes slashes, or with the same form but more keys.
        {R"({"type":"terminal.frame","bytes":"P\/\/\/"})",
         QuoltTerminalEvent::frame(Bytes{0x3F, 0xFF, 0xFF})},
        {R"({"type":"terminal.frame","bytes":"G1s=","x":"\"}"})",
         QuoltTerminalEvent::frame(Bytes{0x1B, '['})},
        {R"({"type":"terminal.frame","bytes":"G1s=","bytes":"QQ=="})", QuoltTerminalEvent::frame(Bytes{'A'})},
        {R"({"type":"terminal.frame","bytes":"G1s=","reason":"x","seq":4,"pane":"p1"})",
         QuoltTerminalEvent::frame(Bytes{0x1B, '['})},
        {R"({"type":"terminal.frame"})", std::nullopt},
        {R"({"type":"terminal.frame","bytes":null})", std::nullopt},
        {R"({"type":"terminal.frame","bytes":"G1 s="})", std::nullopt},
        {R"({"type":"terminal.frame","bytes":"G1s=\n"})", std::nullopt},
        {R"({"type":"terminal.frame","bytes":"G1s"})", std::nullopt},
        {R"({"type":"terminal.frame","bytes":7})", std::nullopt},
        {R"({"type":"terminal.closed"})", QuoltTerminalEvent::closed()},
        {R"({"type":"terminal.closed","reason":null})", QuoltTerminalEvent::closed()},
        {R"({"type":"terminal.closed","reason":"pane exited"})", QuoltTerminalEvent::closed("pane exited")},
        {R"({"type":"terminal.closed","bytes":"!!"})", QuoltTerminalEvent::closed()},
        {R"({"type":"terminal.closed","reason":3})", std::nullopt},
        {R"({"type":"terminal.closed","bytes":[]})", std::nullopt},
        {R"({"type":"Terminal.Frame","bytes":""})", std::nullopt},
        {R"({"type":"terminal.resize"})", std::nullopt},
        {R"({"type":""})", std::nullopt},
        {R"({"type":1})", std::nullopt},
        {R"({"bytes":""})", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"[1,2]", std::nullopt},
        {R"("terminal.frame")", std::nullopt},
        {R"({"type":"terminal.frame","bytes":"")", std::nullopt},
        {std::string(R"({"type":"terminal.closed","reason":")") + "\xff" + R"("})", std::nullopt},
        {"{\"type\":\"terminal.closed\"}\r", QuoltTerminalEvent::closed()},
    };
    for (auto& c : cases)
        EXPECT_EQ(QuoltTerminal::parse(c.line), c.expected) << c.line;
}

TEST(QuoltTerminal, ResizeCommandHasExactlyItsKeys) {
    auto command = json::parse(QuoltTerminal::resizeCommand(120, 40));
    // Comparing whole objects fails on an extra key as well as on a missing one. The outer
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(command, (Json{{"type", "terminal.resize"}, {"cols", 120}, {"rows", 40}}));
}

TEST(QuoltTerminal, ScrollCommandKeepsZeroCoordinates) {
    // Column and row 0 must still be written as keys rather than left out as if unset.
    auto command = json::parse(QuoltTerminal::scrollCommand(false, 3, 0, 0));
    EXPECT_EQ(
        command,
        (Json{{"type", "terminal.scroll"}, {"direction", "down"}, {"lines", 3}, {"column", 0}, {"row", 0}}));
    EXPECT_EQ(json::parse(QuoltTerminal::scrollCommand(true, 1, 5, 2))["direction"], "up");
}

TEST(QuoltTerminal, InputCommandEncodesBase64AndEscapesSlashes) {
    EXPECT_EQ(json::parse(QuoltTerminal::inputCommand(Bytes{})),
              (Json{{"type", "terminal.input"}, {"bytes", ""}}));
    // Three 0xFF bytes are 24 one bits, so four sextets of 63, each written as "/".
    auto text = QuoltTerminal::inputCommand(Bytes{255, 255, 255});
    // This searches the raw text, because parsing turns "\/" back into "/" and would hide the
    // escape.
    EXPECT_NE(text.find(R"("bytes":"\/\/\/\/")"), std::string::npos) << text;
    EXPECT_EQ(json::parse(text)["bytes"], "////");
    auto typed = json::parse(QuoltTerminal::inputCommand(std::string_view("ls\r")));
    EXPECT_EQ(base64::decode(typed["bytes"].get<std::string>()), (Bytes{'l', 's', '\r'}));
}

TEST(QuoltTerminal, CommandsAreOneLine) {
    // The input holds a newline of its own, which must leave only in encoded form; a raw one would
    // split the command in two.
    for (const auto& command :
         {QuoltTerminal::inputCommand(std::string_view("a\nb")), QuoltTerminal::resizeCommand(1, 1),
          QuoltTerminal::scrollCommand(true, 1, 0, 0)}) {
        EXPECT_EQ(command.find('\n'), std::string::npos) << command;
        EXPECT_FALSE(command.empty());
    }
}

TEST(Base64, RoundTripsEveryLength) {
    Bytes data;
    // Data grows at the end of each pass, so pass n tests n bytes, starting with none. Empty text
    // must decode to an empty value, not to a refusal.
    for (int n = 0; n < 20; ++n) {
        auto text = base64::encode(data);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(base64::decode(text), data);
        data.push_back(static_cast<std::uint8_t>(n * 37 + 200));
    }
    // One character carries six bits, less than a byte. The next two lines put data after padding,
    // and the last uses "-" and "_" from the URL-safe alphabet.
    EXPECT_FALSE(base64::decode("A==="));
    EXPECT_FALSE(base64::decode("AA=A"));
    EXPECT_FALSE(base64::decode("AA==AAAA"));
    EXPECT_FALSE(base64::decode("AA-_"));
}

TEST(Base64, RoundTripsEveryByteValueInEveryPlaceOfAGroup) {
    Bytes data;
    for (int shift = 0; shift < 3; ++shift)
        for (int value = 0; value < 256; ++value)
            data.push_back(static_cast<std::uint8_t>((value + shift * 85) % 256));
    // The lengths 768, 767 and 766 end in a full group, one "=" and two "=".
    for (std::size_t length : {data.size(), data.size() - 1, data.size() - 2})
        EXPECT_EQ(base64::decode(base64::encode(std::span(data.data(), length))),
                  Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length)));
}

// Each character outside the alphabet, in each place of a group in the middle and of the last group.
TEST(Base64, RefusesEveryCharacterOutsideTheAlphabet) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int value = 0; value < 256; ++value) {
        char c = static_cast<char>(value);
        // The zero byte is tested too, since find on a std::string does not count the terminator.
        if (alphabet.find(c) != std::string::npos)
            continue;
        for (std::size_t place = 0; place < 4; ++place) {
            std::string middle = "QUJDQUJD", last = "QUJDQUJD";
            // Both texts start as the encoding of "ABCABC"; one is damaged in its first group, the
            // other in its last. An "=" in the first group is refused in each place, since more
            // data follows it.
            middle[place] = c;
            last[4 + place] = c;
            // "=" alone in the last group's final place is padding.
            bool padding = c == '=' && place == 3;
            EXPECT_FALSE(base64::decode(middle)) << value << " at " << place;
            if (!padding) {
                EXPECT_FALSE(base64::decode(last)) << value << " at " << place;
            }
        }
    }
    EXPECT_EQ(base64::decode("QUJDQQ=="), (Bytes{'A', 'B', 'C', 'A'}));
    EXPECT_EQ(base64::decode("QUJDQUI="), (Bytes{'A', 'B', 'C', 'A', 'B'}));
}

} // namespace
