/*
 * Tests how a CI log is shortened to a byte limit while its diagnostics stay readable. Lines may
 * carry a job, a step and a time stamp; format turns job and step into headings, strips the stamps
 * and colour codes, and keeps the start, the end and the surroundings of error lines. If the
 * result is still too long, it falls back to the errors with context, then to the error lines
 * alone, and appends a note. The helpers build numbered logs, so the expected cuts can be counted
 * from the line numbers.
 */
#include "CorvantaData/Automation/CheckLog.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// Must match the text in the code byte for byte, line breaks included. It is 73 bytes long, and
// the limits in the last test depend on that.
const std::string note = "\n[CI log shortened to fit the feedback budget; some diagnostics omitted]\n";

// Lines "line 1" ... "line n" without job and step, so the whole log is one section without heading.
std::vector<std::string> plainLines(int count) {
    std::vector<std::string> lines;
    for (int number = 1; number <= count; ++number)
        lines.push_back("line " + std::to_string(number));
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index)
        text.append(index > 0 ? "\n" : "").append(lines[index]);
    return text;
}

// Takes line numbers from 1 with both ends included, matching the text of plainLines: range(lines,
// 117, 123) gives seven lines, the elements at indexes 116 to 122.
std::string range(const std::vector<std::string>& lines, int first, int last) {
    return joined({lines.begin() + first - 1, lines.begin() + last});
}

TEST(CheckLogTests, aLogThatFitsIsFormattedWhole) {
    std::string log;
    for (int number = 1; number <= 10; ++number)
        log += "build\tTest\t2024-01-01T00:00:0" + std::to_string(number % 10) + ".1234567Z step " +
               std::to_string(number) + "\n";
    // Removes the last line break so that the log does not end in an empty line.
    log.pop_back();
    auto text = CheckLog::format(log, "Required CI \u00B7 build", 65'536);
    // With a single job and step the names join the main heading; the calls below show that
    // several sections get headings of their own.
    EXPECT_EQ(text.substr(0, text.find('\n')), "## Required CI \u00B7 build \u00B7 build \u00B7 Test");
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "step 1\nstep 2\nstep 3\nstep 4\nstep 5\nstep 6\nstep 7\nstep 8\n"
              "step 9\nstep 10");

    // The third line returns to the first job and step but opens a new section, so the order of
    // the log is kept and sections are not merged.
    EXPECT_EQ(CheckLog::format("a\tb\tone\nc\td\ttwo\na\tb\tthree", "H", 1000),
              "## H\n### a \u00B7 b\none\n### c \u00B7 d\ntwo\n### a \u00B7 b\nthree");
    EXPECT_EQ(CheckLog::format("", "H", 1000), "## H\n");
}

TEST(CheckLogTests, keepsTheHeadTheTailAndAnErrorWithItsContext) {
    auto lines = plainLines(300);
    lines[119] = "error: the build broke";

    auto text = CheckLog::format(joined(lines), "H", 65'536);

    EXPECT_EQ(text, "## H\n" + range(lines, 1, 40) + "\n[76 lines cut]\n" + range(lines, 117, 123) +
                        "\n[17 lines cut]\n" + range(lines, 141, 300));
}

TEST(CheckLogTests, contextRunsOnThroughContinuationLinesUnderTheSameHeading) {
    auto lines = plainLines(300);
    lines[99] = "Traceback (most recent call last):";
    lines[100] = "  File \"a.py\", line 3, in <module>";
    lines[101] = "    main()";
    lines[102] = "  File \"a.py\", line 2, in main";
    lines[103] = "ValueError: bad value";
    lines[104] = "";
    lines[105] = "not indented, so the context stops before it";
    auto text = CheckLog::format(joined(lines), "H", 65'536);
    // Backwards: three lines whatever they hold, then only while everything taken continues.
    EXPECT_NE(text.find("[59 lines cut]\n" + range(lines, 100, 107) + "\n[33 lines cut]"), std::string::npos)
        << text;

    // A line under another heading than its neighbours gets none of them.
    std::string mixed;
    for (int number = 1; number <= 300; ++number)
        mixed += (number == 120 ? "job\tother\tfatal: stop" : "job\tstep\tline " + std::to_string(number)) +
                 (number < 300 ? "\n" : "");
    auto separate = CheckLog::format(mixed, "H", 65'536);
    EXPECT_NE(
        separate.find("line 40\n[79 lines cut]\n### job \u00B7 other\nfatal: stop\n[20 lines cut]\n### job "
                      "\u00B7 step\nline 141\n"),
        std::string::npos)
        << separate;
}

TEST(CheckLogTests, keepsErrorAndWarningLinesOfTheMiddle) {
    struct Case {
        std::string line;
        bool kept;
    };
    // Plain words match in any letter case but not inside a longer word, so errorless is dropped.
    // Names ending in Error count only with a capital first letter, which leaves out typeError.
    const std::vector<Case> cases{
        {"ERROR: it broke", true},
        {"fatal: not a git repository", true},
        {"Tests FAILED", true},
        {"TypeError: x is undefined", true},
        {"at NullPointerException", true},
        {"\u2716 1 problem", true},
        {"3 warnings generated", true},
        {"DeprecationWarning: old", true},
        {"\u26A0 careful", true},
        {"typeError: not a class name", false},
        {"errorless run", false},
        {"all good", false},
    };
    for (const auto& [line, kept] : cases) {
        auto lines = plainLines(300);
        lines[119] = line;
        auto text = CheckLog::format(joined(lines), "H", 65'536);
        // The line breaks around the search text make sure the whole line was kept.
        EXPECT_EQ(text.find("\n" + line + "\n") != std::string::npos, kept) << line;
    }
}

TEST(CheckLogTests, cleansTimeStampsAndColourCodes) {
    // The byte order mark and the leading time stamp go, while a stamp later in the line is
    // content and stays.
    EXPECT_EQ(
        CheckLog::format("j\ts\t\xEF\xBB\xBF"
                         "2024-01-01T00:00:00.1234567Z \x1B[31mred\x1B[0m and 2024-01-01T00:00:00Z stays",
                         "H", 1000),
        "## H \u00B7 j \u00B7 s\nred and 2024-01-01T00:00:00Z stays");
    // Bytes that are not UTF-8 pass through; the codes around them still go.
    EXPECT_EQ(CheckLog::format("caf\xE9 \x1B[1mbold\x1B[0m", "H", 1000), "## H\ncaf\xE9 bold");
}

TEST(CheckLogTests, cutsAFirstLineLongerThanTheHeadBudget) {
    auto repeated = [](std::string_view piece, int count) {
        std::string text;
        for (int index = 0; index < count; ++index)
            text += piece;
        return text;
    };
    // The cut line has 4,093 bytes plus three for the ellipsis, 4,096 in all. The limit of 65,536
    // has ample room, so this is a budget of the head alone.
    EXPECT_EQ(CheckLog::format(repeated("x", 5000) + "\nsecond", "H", 65'536),
              "## H\n" + repeated("x", 4093) + "\u2026\n[1 lines cut]");
    // 4,093 bytes would split a two-byte character: one byte less.
    EXPECT_EQ(CheckLog::format(repeated("\u00E9", 2500) + "\nsecond", "H", 65'536),
              "## H\n" + repeated("\u00E9", 2046) + "\u2026\n[1 lines cut]");
}

TEST(CheckLogTests, aLogTooLongKeepsItsFailures) {
    auto lines = plainLines(300);
    lines[119] = "error: the build broke";
    // Head and tail are given up first. The error with its context needs 154 bytes including
    // heading and note, which fits into 1000 but not into the 110 used below, where the error line
    // alone takes 100.
    EXPECT_EQ(CheckLog::format(joined(lines), "H", 1000), "## H\n" + range(lines, 117, 123) + note);

    // Without room for the context, only the error lines.
    auto small = CheckLog::format(joined(lines), "H", 110);
    EXPECT_EQ(small, "## H\nerror: the build broke" + note);
}

TEST(CheckLogTests, neverExceedsTheLimit) {
    std::string log;
    // Every line contains an error word, so the failures alone exceed each limit, and the two-byte
    // characters offer places for a wrong cut.
    for (int number = 1; number <= 3000; ++number)
        log += "job\tstep\t2024-01-01T00:00:00Z error \u00E9\u00E9 number " + std::to_string(number) + "\n";
    for (std::size_t limit : {73ul, 74ul, 100ul, 1001ul, 5000ul, 52'428ul, 65'536ul}) {
        auto text = CheckLog::format(log, "Required CI \u00B7 build", limit);
        EXPECT_LE(text.size(), limit) << limit;
        EXPECT_NE(text.find(note), std::string::npos) << limit;
    }
    // At 73 bytes just the note fits, without a heading; below that the note itself is cut to the
    // limit.
    EXPECT_EQ(CheckLog::format(log, "H", 73), note);
    EXPECT_EQ(CheckLog::format(log, "H", 10), note.substr(0, 10));
}

} // namespace
} // namespace corvanta
