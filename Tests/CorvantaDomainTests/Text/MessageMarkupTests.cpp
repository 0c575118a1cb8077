/*
 * Checks two steps that turn a message into display text: removing the backticks around code while
 * recording where the code lies, and finding web links in plain text. Both report half-open ranges
 * counted in bytes, so a range from one can be compared with a range from the other as long as
 * both refer to the rendered text.
 */
#include "CorvantaDomain/Text/MessageLinks.h"
#include "CorvantaDomain/Text/MessageMarkup.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

using Spans = std::vector<MessageRange>;

// Backticks pair up from left to right and an unpaired last one stays in the text. In "```word```"
// the pairs are 1-2, 3-4 and 5-6, which gives an empty span, the word and another empty span. An
// accented backtick is ordinary text: in the last row the first span runs on to the next plain
// backtick, five bytes from 2 to 7.
TEST(MessageMarkup, RendersCodeSpans) {
    struct Case {
        const char* message;
        const char* text;
        Spans spans;
    } cases[] = {
        {"plain message", "plain message", {}},
        {"", "", {}},
        {"branch `main`: failed", "branch main: failed", {{7, 11}}},
        {"`a` and `b` and `c", "a and b and `c", {{0, 1}, {6, 7}}},
        {"x``y", "xy", {{1, 1}}},
        {"```word```", "word", {{0, 0}, {0, 4}, {4, 4}}},
        {"ends with `", "ends with `", {}},
        {"`", "`", {}},
        {"`\u00E9t\u00E9` ok", "\u00E9t\u00E9 ok", {{0, 5}}}, // byte offsets
        {"a `\u0301 b` c", "a `\u0301 b` c", {}},             // an accented backtick is no delimiter
        {"a `x`\u0301 `y`", "a x`\u0301 y`", {{2, 7}}},
    };
    for (auto& c : cases) {
        auto rendered = MessageMarkup::rendered(c.message);
        EXPECT_EQ(rendered.text, c.text) << c.message;
        EXPECT_EQ(rendered.codeSpans, c.spans) << c.message;
    }
}

// A link needs http or https in either case, something after the slashes, and no letter directly
// before it. Closing punctuation is cut off, but a closing bracket stays if its opening one is
// inside the link, as in "Foo_(bar)".
TEST(MessageLinks, FindsWebLinks) {
    using Links = std::vector<MessageLinks::Link>;
    struct Case {
        const char* text;
        Links links;
    } cases[] = {
        {"no links here", {}},
        {"see https://github.com/o/r/pull/1 now", {{{4, 33}, "https://github.com/o/r/pull/1"}}},
        {"HTTP://Example.com/x and Https://a.b",
         {{{0, 20}, "HTTP://Example.com/x"}, {{25, 36}, "Https://a.b"}}},
        {"mail me@example.com or mailto:me@example.com", {}},
        {"ftp://files.example.com/x", {}},
        {"(see https://a.b/c).", {{{5, 18}, "https://a.b/c"}}},
        {"https://en.wikipedia.org/wiki/Foo_(bar), ok",
         {{{0, 39}, "https://en.wikipedia.org/wiki/Foo_(bar)"}}},
        {"at https://a.b/x?y=1&z=2#f.", {{{3, 26}, "https://a.b/x?y=1&z=2#f"}}},
        {"\"https://a.b\"", {{{1, 12}, "https://a.b"}}},
        {"https:// alone", {}},
        {"xhttps://a.b", {}},
        {"\u00E9 https://a.b/\u00E9", {{{3, 17}, "https://a.b/\u00E9"}}}, // byte offsets
    };
    for (auto& c : cases)
        EXPECT_EQ(MessageLinks::links(c.text), c.links) << c.text;
}

TEST(MessageLinks, TrimsLongBracketRunsInOnePass) {
    // Each trimmed bracket used to count the brackets of the whole link again.
    struct Case {
        // Owned strings, because the long rows are built at run time and a pointer into such a
        // temporary would dangle.
        std::string text, url;
    } cases[] = {
        {"https://a.b/" + std::string(50'000, ')'), "https://a.b/"},
        {"https://a.b/" + std::string(20'000, '(') + std::string(30'000, ')') + ".",
         "https://a.b/" + std::string(20'000, '(') + std::string(20'000, ')')},
        {"https://a.b/x_(y)]}).", "https://a.b/x_(y)"},
        {"https://a.b/" + std::string(25'000, ']') + std::string(25'000, '!'), "https://a.b/"},
    };
    // In the second row the full stop goes first, then 10,000 of the 30,000 closing brackets,
    // until the rest match the 20,000 opening ones. Recounting for each bracket of the first row
    // would take over a billion character reads.
    for (const auto& c : cases) {
        auto links = MessageLinks::links(c.text);
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].url, c.url);
        EXPECT_EQ(links[0].range.begin, 0u);
    }
}

// Links must be searched in the rendered text, not in the message: without the backticks both
// ranges are 5 to 18.
TEST(MessageLinks, FindsLinksInsideRenderedCodeSpans) {
    auto rendered = MessageMarkup::rendered("open `https://x.y/z` to see");
    ASSERT_EQ(rendered.text, "open https://x.y/z to see");
    auto links = MessageLinks::links(rendered.text);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].url, "https://x.y/z");
    EXPECT_EQ(links[0].range, rendered.codeSpans[0]);
}

} // namespace
