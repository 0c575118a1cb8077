#include "CorvantaDomain/Kit/TextCharacters.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(TextCharacters, PrefixesAndSearchesEndOnCharacterBoundaries) {
    EXPECT_TRUE(characters::hasPrefix("//x", "//"));
    EXPECT_FALSE(characters::hasPrefix("//\u0301x", "//")); // the second slash carries an accent
    EXPECT_TRUE(characters::hasSuffix("a]", "]"));
    EXPECT_FALSE(characters::hasSuffix("a\r\n", "\n")); // CR LF is one character
    EXPECT_TRUE(characters::contains("a | b", " | "));
    EXPECT_FALSE(characters::contains("a |\u0301 b", " | "));
    EXPECT_EQ(characters::find("a`\u0301b`c", "`"), 5u);
    EXPECT_EQ(characters::find("abc", "`"), std::string_view::npos);
}

TEST(TextCharacters, SplitsAndCutsLines) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(characters::split("a/b//c/", "/"), (Pieces{"a", "b", "", "c", ""}));
    EXPECT_EQ(characters::split("a/\u0301b", "/"), (Pieces{"a/\u0301b"}));
    EXPECT_EQ(characters::lines(""), (Pieces{""}));
    EXPECT_EQ(characters::lines("a\n\nb\n"), (Pieces{"a", "", "b", ""}));
    EXPECT_EQ(characters::lines("a\r\nb"), (Pieces{"a\r", "b"}));
}

TEST(TextCharacters, TrimsAndClassifies) {
    EXPECT_EQ(characters::trimmingSpacesAndTabs("\t\u00A0 a b\u3000 \n"), "a b\u3000 \n");
    EXPECT_EQ(characters::trimmingSpacesAndNewlines("\n\r\t a b \u2028\n"), "a b");
    EXPECT_EQ(characters::leadingSpacesAndTabs(" \t x"), 3u);
    EXPECT_EQ(characters::leadingSpacesAndTabs("  \u0301x"), 1u); // the second space carries a mark
    EXPECT_TRUE(characters::isNumber("\u0663"));
    EXPECT_TRUE(characters::isLetter("\u00E9"));
    EXPECT_FALSE(characters::isLetter("_"));
    EXPECT_TRUE(characters::isUppercase("\u00C9"));
}

} // namespace
