#include "CorvantaDomain/Kit/Regex.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(Unicode, CountsUserPerceivedCharacters) {
    struct Case {
        const char* text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"e\u0301", 1}, // e + combining acute
        {"\r\n", 1},    // CR LF is one character
        {"a\r\nb", 3},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1}, // family emoji
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2},   // two flags
        {"\u0915\u094D\u0937", 1},                         // Devanagari conjunct
        {"日本語", 3},
    };
    for (auto& c : cases)
        EXPECT_EQ(unicode::graphemeCount(c.text), c.count) << c.text;
}

TEST(Unicode, GraphemesAreViewsOfWholeCharacters) {
    std::string text = "ae\u0301\U0001F44D\U0001F3FD";
    auto parts = unicode::graphemes(text);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "a");
    EXPECT_EQ(parts[1], "e\u0301");
    EXPECT_EQ(parts[2], "\U0001F44D\U0001F3FD");
}

TEST(Unicode, FullCaseMapping) {
    EXPECT_EQ(unicode::lowercased("ABC"), "abc");
    EXPECT_EQ(unicode::lowercased("\u0130"), "i\u0307"); // İ lower-cases to two code points
    EXPECT_EQ(unicode::lowercased("ÉCOLE"), "école");
    EXPECT_EQ(unicode::uppercased("straße"), "STRASSE");
}

TEST(Unicode, CanonicalComposition) {
    EXPECT_EQ(unicode::nfc("e\u0301cole"), "\u00E9cole");
    EXPECT_EQ(unicode::nfc("\u00E9cole"), "\u00E9cole");
    EXPECT_EQ(unicode::nfc("\u1100\u1161"), "\uAC00"); // Hangul jamo compose into a syllable
    const std::string invalid{'a', '\xFF', 'b'};
    EXPECT_EQ(unicode::nfc(invalid), "a\uFFFDb");
    EXPECT_EQ(unicode::nfc(""), "");
}

TEST(Unicode, Properties) {
    EXPECT_TRUE(unicode::isWhiteSpace(U' '));
    EXPECT_TRUE(unicode::isWhiteSpace(U'\u00A0'));
    EXPECT_TRUE(unicode::isWhiteSpace(U'\u3000'));
    EXPECT_FALSE(unicode::isWhiteSpace(U'\u200B'));
    EXPECT_TRUE(unicode::isAlphabetic(U'é'));
    EXPECT_TRUE(unicode::isAlphabetic(U'日'));
    EXPECT_FALSE(unicode::isAlphabetic(U'1'));
    EXPECT_TRUE(unicode::isNumeric(U'7'));
    EXPECT_TRUE(unicode::isNumeric(U'\u0663')); // Arabic-Indic three
    EXPECT_TRUE(unicode::isNumeric(U'\u00BD')); // one half
    EXPECT_TRUE(unicode::isNumeric(U'\uFF17')); // full-width seven
    EXPECT_FALSE(unicode::isNumeric(U'x'));
    EXPECT_TRUE(unicode::isLowercase(U'ß'));
    EXPECT_FALSE(unicode::isLowercase(U'A'));
}

TEST(Unicode, TrimsWhiteSpaceOnly) {
    EXPECT_EQ(unicode::trimmed(" \t\n a b \u00A0\u3000"), "a b");
    EXPECT_EQ(unicode::trimmed("   "), "");
    EXPECT_EQ(unicode::trimmed("\u200Bx"), "\u200Bx");
    EXPECT_EQ(unicode::trimmedStart("  x "), "x ");
    EXPECT_EQ(unicode::trimmedEnd("  x "), "  x");
}

TEST(Utf8, SanitisesAndFindsCutTails) {
    EXPECT_TRUE(utf8::isValid("héllo"));
    EXPECT_FALSE(utf8::isValid("\xc3"));
    EXPECT_FALSE(utf8::isValid("\xed\xa0\x80")); // surrogate
    // Long ASCII runs are checked a word at a time: what follows or interrupts them still counts.
    EXPECT_TRUE(utf8::isValid("abcdefg\xc3\xa9hijklmnopqrstuvw\xe2\x82\xac"));
    EXPECT_FALSE(utf8::isValid("abcdefghijklmnop\xff"));
    EXPECT_FALSE(utf8::isValid("abcdefg\xc3"
                               "abcdefghijklmnop"));
    EXPECT_FALSE(utf8::isValid("abcdefghijklmnopqrstuvw\xe2\x82"));
    EXPECT_EQ(utf8::sanitized("a\xffz"), "a\uFFFDz");
    EXPECT_EQ(utf8::sanitized("a\xe2\x82"), "a\uFFFD"); // one replacement for a cut sequence
    EXPECT_EQ(utf8::withoutCutTail("ab\xe2\x82"), "ab");
    // Every length of encoding, and nothing a reader would refuse for a value beyond Unicode.
    EXPECT_EQ(utf8::encode(U"A\u00E9\u20AC\U0001F600"), "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(utf8::encode(char32_t(0x110000)), "\uFFFD");
    EXPECT_EQ(utf8::withoutCutTail("ab\xe2\x82\xac"), "ab\xe2\x82\xac");
    EXPECT_EQ(utf8::withoutCutTail("\xf0\x9f\x91"), "");
}

TEST(Regex, IcuSyntaxWithByteRanges) {
    Regex anchored(R"(\A(\w+)-\1\z)");
    EXPECT_TRUE(anchored.contains("ab-ab"));
    EXPECT_FALSE(anchored.contains("ab-ab\n"));
    EXPECT_FALSE(anchored.contains("ab-cd"));

    std::string text = "é #12 and #345";
    Regex number(R"(#(\d+))");
    auto matches = number.allMatches(text);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].range.begin, 3u); // "é" is two bytes
    EXPECT_EQ(matches[0].group(text, 1), "12");
    EXPECT_EQ(matches[1].text(text), "#345");

    Regex optional(R"((a)?b)");
    auto match = optional.firstMatch("b");
    ASSERT_TRUE(match);
    EXPECT_FALSE(match->groups[0].has_value());

    EXPECT_TRUE(Regex(R"(\p{L}+)").matchesWhole("héllo"));
    EXPECT_TRUE(Regex("abc", Regex::caseInsensitive).matchesWhole("ABC"));
    EXPECT_FALSE(Regex::make("(unclosed").has_value());
    EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
}

} // namespace
