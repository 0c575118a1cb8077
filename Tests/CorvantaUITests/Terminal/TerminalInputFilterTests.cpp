/*
 * Feeds terminal output through TerminalInputFilter and compares what is let through, byte for
 * byte. One table of inputs and expected outputs serves two tests: each input goes in whole, and
 * again cut in two at each possible place, which must make no difference. The last test looks
 * between the calls, at what the filter holds back until more bytes arrive. The filter appends to
 * the caller's string and keeps its state from call to call, so a fresh one is made wherever
 * inputs must not affect each other.
 */
#include "CorvantaUI/Terminal/TerminalInputFilter.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

struct Case {
    std::string name;
    std::string input;
    std::string output;
};

// Runs one input through a filter of its own, so an unfinished sequence cannot leak into the next
// case.
std::string filtered(std::string_view input) {
    TerminalInputFilter filter;
    std::string out;
    filter.filter(input, out);
    return out;
}

std::string repeated(std::string_view part, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out.append(part);
    }
    return out;
}

// Numbers the parameters from 1: parameters(3) gives "1;2;3". Different values would reveal one
// that was lost or moved.
std::string parameters(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        out += (i > 1 ? ";" : "") + std::to_string(i);
    }
    return out;
}

const std::vector<Case>& cases() {
    // Some literals are split after a hex escape because C++ would read a following hex digit,
    // such as the c in "\x1b" "c", as part of it. Strings with a NUL byte carry an explicit
    // length, since the plain constructor would stop at that byte. Two examples: in "\x1b[1\r\n2m"
    // the line end goes out first and the parameter's digits then join to 12; in "\x1b[5bx\x1b[3b"
    // the first repeat is dropped, having no character before it, and the second passes because it
    // follows x.
    static const std::vector<Case> all = {
        {"text and colours pass", "a\x1b[1;31mb\x1b[38:2::1:2:3m\xe6\xbc\xa2 \xe2\x86\x92\r\n",
         "a\x1b[1;31mb\x1b[38:2::1:2:3m\xe6\xbc\xa2 \xe2\x86\x92\r\n"},
        {"sixteen parameters pass", "\x1b[" + parameters(16) + "mx", "\x1b[" + parameters(16) + "mx"},
        {"seventeen parameters are dropped", "\x1b[" + parameters(17) + "mx", "x"},
        {"fifteen colons pass", "\x1b[" + repeated(":", 15) + "mx", "\x1b[" + repeated(":", 15) + "mx"},
        {"sixteen colons are dropped", "\x1b[" + repeated(":", 16) + "mx", "x"},
        {"the reproduced colons are dropped", std::string("\x18\x00\x1b[", 4) + repeated(":", 19) + "Hx",
         std::string("\x18\x00x", 3)},
        {"huge values are capped", "\x1b[99999999999999999999;0070H", "\x1b[65535;70H"},
        {"controls inside a CSI act before it", "\x1b[1\r\n2m", "\r\n\x1b[12m"},
        {"leaders pass", "\x1b[?2004h\x1b[>1u\x1b[<u", "\x1b[?2004h\x1b[>1u\x1b[<u"},
        {"a leader after parameters drops the CSI", "\x1b[1?hx", "x"},
        {"too many leaders drop the CSI", "\x1b[???1hx", "x"},
        {"too many intermediates drop the CSI", "\x1b[1 !\"qx", "x"},
        {"parameters after an intermediate drop the CSI", "\x1b[ 1qx", "x"},
        {"a repeat passes after an ASCII character", "\x1b[5bx\x1b[3b\r\n\x1b[1m\x1b[2b",
         "x\x1b[3b\r\n\x1b[1m\x1b[2b"},
        {"a repeat after other characters is dropped", "\xcc\x81\x1b[b\xe6\xbc\xa2\x1b[2bx",
         "\xcc\x81\xe6\xbc\xa2x"},
        {"CAN aborts a CSI", "\x1b[1\x18mx", "\x18mx"},
        {"an escape restarts a CSI", "\x1b[1\x1b[2m", "\x1b[2m"},
        {"escapes pass",
         "\x1b"
         "c\x1b(B\x1b#8\x1b\\",
         "\x1b"
         "c\x1b(B\x1b#8\x1b\\"},
        {"answers stay in 7-bit form", "\x1b G\x1b F", "\x1b F"},
        {"introducers after intermediates are dropped", "\x1b$P$qx\x1b\\\x1b([6n", "$qx\x1b\\6n"},
        {"an OSC loses its control bytes", "\x1b]0;a\x01\r\nb\x1b\x02\\", "\x1b]0;ab\x1b\\"},
        {"an OSC keeps UTF-8 and drops raw C1", "\x1b]2;\xe2\x86\x92\x9c\x9b\x07", "\x1b]2;\xe2\x86\x92\x07"},
        {"an OSC cut by an escape is cancelled", "\x1b]0;ab\x1b[1m", "\x1b]0;ab\x18\x1b[1m"},
        {"a clipboard read keeps its text without line ends", "\x1b]52;c\rtouch x\r;?\x07",
         "\x1b]52;ctouch x;?\x07"},
        {"known status requests pass", "\x1bP$qm\x1b\\\x1bP$q q\x1b\\\x1bP$q\"q\x07",
         "\x1bP$qm\x1b\\\x1bP$q q\x1b\\\x1bP$q\"q\x07"},
        {"other status requests are dropped", "\x1bP$qabc\x1b\\\x1bP$qmm\x1b\\x", "x"},
        {"other DCS strings are dropped", "\x1bP+q544e\x1b\\\x1bPq#0;2;0;0;0~\x1b\\x", "x"},
        {"SOS, PM and APC strings are dropped", "\x1bXs\x1b\\\x1b^p\x1b\\\x1b_Gf=1;abc\x1b\\x", "x"},
        {"raw C1 bytes are dropped",
         "a\x9b"
         "1mb\x90\x9c"
         "c",
         "a1mbc"},
        {"C1 bytes inside UTF-8 stay", "\xc3\x9b\xe2\x80\x9c\xc2\xa9", "\xc3\x9b\xe2\x80\x9c\xc2\xa9"},
        {"C1 controls written in UTF-8 are dropped",
         "a\xc2\x9b"
         "b\xc2\x80\xc2\x1b[m",
         "ab\xc2\x1b[m"},
        {"a UTF-8 sequence begun in a cancelled string does not go on", "\x1b^\xe4\x18\xb1\x8fx",
         "\x18\xb1x"},
        {"an escape before a high byte is dropped", "\x1b\xc3\xa9", "\xc3\xa9"},
    };
    return all;
}

} // namespace

TEST(TerminalInputFilter, PassesOnlyWhatLibvtermHandlesSoundly) {
    for (const auto& c : cases()) {
        EXPECT_EQ(filtered(c.input), c.output) << c.name;
    }
}

TEST(TerminalInputFilter, GivesTheSameWhereverTheInputIsCut) {
    for (const auto& c : cases()) {
        // Both parts always hold at least one byte, so the six bytes of "\x1b[1?hx" are cut in
        // five places. The same filter takes both parts, and its state has to bridge the cut even
        // inside a UTF-8 character.
        for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
            TerminalInputFilter filter;
            std::string out;
            filter.filter(std::string_view(c.input).substr(0, cut), out);
            filter.filter(std::string_view(c.input).substr(cut), out);
            EXPECT_EQ(out, c.output) << c.name << " cut at " << cut;
        }
    }
}

TEST(TerminalInputFilter, HoldsAnUnfinishedSequenceAndNeverEndsAWriteInsideAStringEscape) {
    TerminalInputFilter filter;
    std::string out;
    // Ordinary text goes out at once, but "\x1b[3" is kept back: until its final byte arrives it
    // may still turn out to be a sequence that must be dropped.
    filter.filter(std::string_view("ab\x1b[3"), out);
    EXPECT_EQ(out, "ab");
    // The "1m" completes the held sequence to "\x1b[31m". The title's text is passed on as it
    // comes, unlike a CSI; only its last escape waits, since a backslash would end the string and
    // another byte would cancel it.
    filter.filter(std::string_view("1mc\x1b]0;title\x1b"), out);
    EXPECT_EQ(out, "ab\x1b[31mc\x1b]0;title") << "the escape waits for its next byte";
    // The backslash settles it, and the two bytes of the terminator go out together.
    filter.filter(std::string_view("\\"), out);
    EXPECT_EQ(out, "ab\x1b[31mc\x1b]0;title\x1b\\");
}
