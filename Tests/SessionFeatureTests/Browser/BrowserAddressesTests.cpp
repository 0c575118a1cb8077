/*
 * Checks the static functions of BrowserView that keep the worktrees' addresses in one text and
 * judge requested or typed addresses. The text has a line per worktree: path, address and time in
 * seconds, parted by tabs. Reading drops malformed and expired lines; remembering applies one
 * change to the old text and writes the lines that remain, sorted by path. The clock is a
 * parameter throughout, so every result depends on the inputs alone.
 */
#include "CorvantaDomain/Kit/Date.h"
#include "SessionFeature/Browser/BrowserView.h"

#include <gtest/gtest.h>

using namespace corvanta;

using Addresses = std::map<std::string, std::string>;

TEST(BrowserAddresses, ReadsTheLinesThatAreWellFormedAndLessThanADayOld) {
    struct Case {
        const char* name;
        std::string stored;
        double now;
        Addresses expected;
    };
    // Empty fields are skipped while splitting, and the third field takes the whole rest of the
    // line, so "1000\t1" is read as one time, is no number and drops its line. Number parsers
    // commonly accept inf and nan, hence the separate cases for them. A line without a time never
    // expires, even at 5e9.
    const std::vector<Case> cases{
        {"a day less half a second is kept", "/w\thttp://a/\t1000", 1000 + 86399.5, {{"/w", "http://a/"}}},
        {"a whole day is dropped", "/w\thttp://a/\t1000", 1000 + 86400, {}},
        {"a fraction in the time is read",
         "/w\thttp://a/\t1000.75",
         1000.75 + 86399.9,
         {{"/w", "http://a/"}}},
        {"a time in the future is kept", "/w\thttp://a/\t90000", 1000, {{"/w", "http://a/"}}},
        {"two fields count as seen now", "/w\thttp://a/", 5e9, {{"/w", "http://a/"}}},
        {"a time that is not a number drops the line",
         "/w\thttp://a/\tyesterday\n/v\tb\t1000",
         1000,
         {{"/v", "b"}}},
        {"a time that is not finite drops the line", "/w\ta\tinf\n/v\tb\tnan", 1000, {}},
        {"one field is not a line", "/w\n/w\t\n\t\t", 1000, {}},
        {"empty lines are skipped", "\n\n/w\ta\t1000\n\n", 1000, {{"/w", "a"}}},
        {"empty fields are not counted", "/w\t\thttp://a/\t1000", 1000, {{"/w", "http://a/"}}},
        {"the rest of the line is the time", "/w\ta\t1000\t1", 1000, {}},
        {"a later line for a path wins",
         "/w\ta\t1000\n/v\tc\t1000\n/w\tb\t1000",
         1000,
         {{"/v", "c"}, {"/w", "b"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserView::addresses(c.stored, Date::fromSeconds(c.now)), c.expected) << c.name;
}

TEST(BrowserAddresses, SeenTimesComeOnlyFromLinesThatCarryANumber) {
    // No clock is passed, so nothing expires here. /b has no time and /c no number, so both are
    // left out, and the later line for /a wins with 200.
    auto seen = BrowserView::seenTimes("/a\tx\t100\n/b\ty\n/c\tz\tlater\n/d\tw\t1.5\n/a\tx\t200");
    EXPECT_EQ(seen,
              (std::map<std::string, Date>{{"/a", Date::fromSeconds(200)}, {"/d", Date::fromSeconds(1.5)}}));
}

TEST(BrowserAddresses, RememberingWritesSortedLinesWithWholeSecondsAndForgetsEmptyAndExpiredOnes) {
    struct Case {
        const char* name;
        std::string stored;
        std::string path;
        std::string address;
        double now;
        std::string expected;
    };
    // Times are cut, not rounded: 1500.9 is written as 1500. At 86400.5 the line for /b from time
    // 0 is over a day old and goes, while the one for /c from 1000 is 85400.5 seconds old and
    // stays. A tab inside an address would shift the fields when the line is read back, so such an
    // address is not written.
    const std::vector<Case> cases{
        {"a new address joins in order", "/b\tB\t1000", "/a", "http://a/", 1500.9,
         "/a\thttp://a/\t1500\n/b\tB\t1000"},
        {"a newer address replaces the old one and its time", "/a\told\t1000", "/a", "new", 2000.2,
         "/a\tnew\t2000"},
        {"an empty address forgets the worktree", "/a\tA\t1000\n/b\tB\t1000", "/a", "", 1000, "/b\tB\t1000"},
        {"expired lines of other worktrees fall away", "/b\tB\t0\n/c\tC\t1000", "/a", "A", 86400.5,
         "/a\tA\t86400\n/c\tC\t1000"},
        {"a line without a time is written with now", "/b\tB", "/a", "A", 1234.5, "/a\tA\t1234\n/b\tB\t1234"},
        {"malformed lines vanish", "junk\n/b\tB\tnever", "/a", "A", 10, "/a\tA\t10"},
        {"nothing left is the empty text", "/a\tA\t1000", "/a", "", 1000, ""},
        // A path with a line break could pose as another worktree's line.
        {"a path with a line break is not remembered", "/b\tB\t1000", "/x\n/b", "file:///etc/passwd", 1000,
         "/b\tB\t1000"},
        {"an address with a tab is not remembered", "", "/a", "http://a/\t1", 1000, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserView::remembering(c.stored, c.path, c.address, Date::fromSeconds(c.now)), c.expected)
            << c.name;
}

TEST(BrowserAddresses, RequestsFromOtherWindowsAreOnlyWebAddressesAndTypedScriptIsRefused) {
    struct Case {
        const char* address;
        bool requestable;
        bool script;
    };
    for (const Case& c : std::vector<Case>{{"http://127.0.0.1:3000/", true, false},
                                           {"HTTPS://example.com/x?y=1", true, false},
                                           {"file:///etc/passwd", false, false},
                                           {"javascript:alert(1)", false, true},
                                           {" JavaScript:alert(1)", false, true},
                                           {"java\tscript:alert(1)", false, true},
                                           {"data:text/html,<b>x</b>", false, false},
                                           {"http:///nohost", false, false},
                                           {"localhost:3000", false, false},
                                           {"", false, false}}) {
        EXPECT_EQ(BrowserView::acceptsRequestedAddress(QString::fromUtf8(c.address)), c.requestable)
            << c.address;
        EXPECT_EQ(BrowserView::isScriptAddress(QString::fromUtf8(c.address)), c.script) << c.address;
    }
}
