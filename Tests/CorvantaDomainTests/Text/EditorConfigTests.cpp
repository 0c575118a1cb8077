/*
 * Checks how EditorConfig text becomes the settings for one path. A file is parsed into a
 * directory, a root flag and sections; each section's glob has its braces expanded and is matched
 * against the path relative to that directory. Matching sections are then merged over a list of
 * files given nearest first, stopping at the root file, and the result yields an indent unit. The
 * tests follow that order from parsing to the unit. Several inputs are built to be huge, because
 * expansion and matching must stay bounded for whatever header a file contains.
 */
#include "CorvantaDomain/Text/EditorConfig.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

using Settings = EditorConfigSettings;
using Style = EditorConfigSettings::IndentStyle;
using Preference = EditorConfigSettings::Preference;

// Keys and values come out in lower case, but a glob keeps its case and its inner spaces. Lines
// without "=" or without a key are skipped, and properties before the first header belong to no
// section. A header loses just its outer brackets, so "[[]" gives "[". The last line has no
// newline and still counts.
TEST(EditorConfigFile, ParsesSectionsAndProperties) {
    auto file = EditorConfigFile::parse("# comment\n"
                                        "root = TRUE\n"
                                        "indent_style = tab\n"
                                        "\n"
                                        "[*.{js,py}]\r\n"
                                        "  Indent_Style = Space  \r\n"
                                        "indent_size = 4 ; not a comment\n"
                                        "; comment\n"
                                        "no equals here\n"
                                        " = no key\n"
                                        "indent_size=2\n"
                                        "[ spaced ]\n"
                                        "\u3000root\u00A0= true\t\n"
                                        "[[]\n"
                                        "[Src/*.C]",
                                        "/repo");
    EXPECT_EQ(file.directory, "/repo");
    EXPECT_TRUE(file.isRoot);
    // An assertion that stops the test, because the lines below index into the sections and would
    // read out of bounds if one were missing.
    ASSERT_EQ(file.sections.size(), 4u);
    EXPECT_EQ(file.sections[0].glob, "*.{js,py}");
    // The later indent_size replaces the earlier one within the section.
    EXPECT_EQ(file.sections[0].properties,
              (std::map<std::string, std::string>{{"indent_style", "space"}, {"indent_size", "2"}}));
    EXPECT_EQ(file.sections[1].glob, " spaced ");
    // Inside a section, "root" is an ordinary property. The ideographic and no-break spaces around
    // it are trimmed like plain ones.
    EXPECT_EQ(file.sections[1].properties, (std::map<std::string, std::string>{{"root", "true"}}));
    EXPECT_EQ(file.sections[2].glob, "[");
    EXPECT_TRUE(file.sections[2].properties.empty());
    EXPECT_EQ(file.sections[3].glob, "Src/*.C");
}

// A root line counts before the first header and with the value "true" in any case; "yes" does not
// count.
TEST(EditorConfigFile, RootOnlyFromThePreamble) {
    EXPECT_FALSE(EditorConfigFile::parse("[*]\nroot = true\n", "/r").isRoot);
    EXPECT_FALSE(EditorConfigFile::parse("root = yes\n", "/r").isRoot);
    EXPECT_TRUE(EditorConfigFile::parse("root = true\nroot = false\n", "/r").isRoot); // once root, stays root
    EXPECT_FALSE(EditorConfigFile::parse("", "/r").isRoot);
}

TEST(EditorConfig, ExpandsBraces) {
    using Patterns = std::vector<std::string>;
    EXPECT_EQ(EditorConfig::expanded("*.{js,py}"), (Patterns{"*.js", "*.py"}));
    // A group ends at the first "}", so groups do not nest. Here the pieces are "a", "{b" and "c"
    // with the tail "}". That gives "a}", "{b}" and "c}", and "{b}" is then expanded once more to
    // "b".
    EXPECT_EQ(EditorConfig::expanded("{a,{b,c}}"), (Patterns{"a}", "b", "c}"}));
    EXPECT_EQ(EditorConfig::expanded("{a,}x"), (Patterns{"ax", "x"}));
    // The first group varies slowest, which fixes the order of the result.
    EXPECT_EQ(EditorConfig::expanded("{a,b}{c,d}"), (Patterns{"ac", "ad", "bc", "bd"}));
    // A group without a comma just loses its braces; number ranges are not expanded.
    EXPECT_EQ(EditorConfig::expanded("{1..3}"), (Patterns{"1..3"}));
    EXPECT_EQ(EditorConfig::expanded("a}{b"), (Patterns{"a}{b"}));
}

// Twelve groups of two give 2^12 = 4096 patterns, exactly the budget, and are still expanded in
// full. One more group doubles that, and the result is then empty rather than cut short, so a
// header over budget matches nothing instead of some arbitrary part.
TEST(EditorConfig, BraceGroupsThatMultiplyPastTheBudgetMatchNothing) {
    std::string twelve, thirteen;
    for (int i = 0; i < 12; ++i)
        twelve += "{a,b}";
    thirteen = twelve + "{a,b}";
    EXPECT_EQ(EditorConfig::expanded(twelve).size(), EditorConfig::maxExpandedPatterns);
    EXPECT_TRUE(EditorConfig::matches(twelve, std::string(12, 'a')));
    EXPECT_TRUE(EditorConfig::expanded(thirteen).empty());
    // Forty groups would be a trillion patterns: answered at once instead of exhausting memory.
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "{a,b}";
    EXPECT_FALSE(EditorConfig::matches(forty, std::string(40, 'a')));
}

// Reserves the final size first, so building the long inputs below does not reallocate on the way.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(EditorConfig, HostileHeadersAreAnsweredAtOnce) {
    // The single "b" at the end means that a pattern of many "*a" ending in "c" fails only at its
    // last character, the worst case for a matcher that backtracks.
    const std::string longPath = repeated("a", 3999) + "b";
    // A row fails by its answer or by never finishing. The header of 1,365 groups has 4,095
    // characters and so passes the length limit, but copying the rest at each group adds up to
    // about 2.8 million characters. The 300 groups that do match need about 135 thousand.
    struct Case {
        const char* name;
        std::string glob, path;
        bool matches;
    } cases[] = {
        // Over the length limit: nothing, however harmless the pattern would be.
        {"100 kB of stars", std::string(100'000, '*'), "x", false},
        {"200 kB of groups", repeated("{a}", 70'000), repeated("a", 70'000), false},
        {"groups with a 1 MB tail", repeated("{a,b}", 12) + std::string(1 << 20, 'x'), "x", false},
        {"10 kB glob on a long path", repeated("*a", 5'000) + "c", longPath, false},
        // Within the limits the matcher neither recurses nor backtracks without end.
        {"4096 stars", std::string(EditorConfig::maxHeaderLength, '*'), "x/y", true},
        {"many stars, no match", repeated("*a", 2'000) + "c", longPath, false},
        {"many stars, a match", repeated("*a", 1'999) + "*b", longPath, true},
        {"stars within folders", repeated("*a", 1'000) + "/*b", repeated("a", 2'000) + "/" + longPath, true},
        {"stars stop at a folder", repeated("*a", 1'000) + "*b", repeated("a", 2'000) + "/" + longPath, true},
        {"single stars never cross", "x/" + repeated("*a", 1'000) + "*b",
         "x/" + repeated("a", 2'000) + "/" + longPath, false},
        {"hundreds of groups", repeated("{a}", 300), repeated("a", 300), true},
        // Each group copies the rest of the header once more: past a megabyte of copies, nothing.
        {"a header of groups at the length limit", repeated("{a}", 1'365), repeated("a", 1'365), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditorConfig::matches(c.glob, c.path), c.matches) << c.name;
    // The expansion has a limit in bytes as well as in patterns.
    EXPECT_TRUE(EditorConfig::expanded(repeated("{a,b}", 10) + std::string(2'000, 'x')).empty());
    // Both headers give 1,024 patterns, well under the pattern budget. With the long tail they
    // take about 2 million bytes, with this short one 1,024 × 11 = 11,264.
    EXPECT_EQ(EditorConfig::expanded(repeated("{a,b}", 10) + "x").size(), 1024u);
}

// A glob without "/" is compared with the file name alone, one with "/" with the whole relative
// path, after a leading "/" is dropped. "*", "?" and a single star between slashes stay within one
// folder, while "**" crosses folders. Both "!" and "^" negate a class, a final "-" in it is
// literal, and so is a "[" that is never closed. The backslash has no special meaning.
TEST(EditorConfig, MatchesGlobs) {
    struct Case {
        const char* glob;
        const char* path; // relative to the glob's file
        bool matches;
    } cases[] = {
        {"*.{js,py}", "a.js", true},
        {"*.{js,py}", "deep/dir/b.py", true},
        {"*.{js,py}", "c.rb", false},
        {"src/*.c", "src/a.c", true},
        {"/src/*.c", "src/a.c", true},
        {"src/*.c", "src/x/a.c", false},
        {"src/**.c", "src/x/a.c", true},
        {"src/**.c", "src/a.c", true},
        {"**.c", "x/a.c", true}, // no "/": sees the file name only
        {"*", "x/y/z", true},
        {"*.[ch]", "a.c", true},
        {"*.[ch]", "a.h", true},
        {"*.[ch]", "a.o", false},
        {"*.[!ch]", "a.o", true},
        {"*.[!ch]", "a.c", false},
        {"*.[^ch]", "a.c", false},
        {"[a-]", "a", true},
        {"[a-]", "-", true},
        {"[a-]", "b", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[", "[", true},
        {"[", "a", false},
        {"[]a]", "[]a]", true}, // an empty class is a literal bracket
        {" spaced ", " spaced ", true},
        {" spaced ", "spaced", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a/?/c", "a///c", false},
        {"a*c", "a/b/c", false},
        {"a/*/c", "a/b/c", true},
        {"a/*", "a/b/c", false},
        {"a/**", "a/b/c", true},
        {"*.C", "a.c", false}, // case matters
        {"a\\b", "a\\b", true},
        {"", "", true},
        {"", "a", false},
        {"?", "\u00E9", true},  // one character, however many bytes
        {"?", "e\u0301", true}, // e with a combining accent is one character
        {"[\u00E0-\u00FF]", "\u00E9", true},
        {"*.txt", "", false},
        {"a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(EditorConfig::matches(c.glob, c.path), c.matches) << c.glob << " ~ " << c.path;
}

// The directory must end at a path boundary, so "/repository" is not inside "/repo". A trailing
// slash on the directory makes no difference, and a path outside it comes back whole.
TEST(EditorConfig, RelativePaths) {
    EXPECT_EQ(EditorConfig::pathRelativeTo("/repo/src/a.c", "/repo"), "src/a.c");
    EXPECT_EQ(EditorConfig::pathRelativeTo("/repo/src/a.c", "/repo/"), "src/a.c");
    EXPECT_EQ(EditorConfig::pathRelativeTo("/repository/a.c", "/repo"), "/repository/a.c");
    EXPECT_EQ(EditorConfig::pathRelativeTo("/other/a.c", "/repo"), "/other/a.c");
}

// Takes the directory first, the reverse of EditorConfigFile::parse, so that lists of files read
// as a path followed by its content.
EditorConfigFile file(const char* directory, const char* text) {
    return EditorConfigFile::parse(text, directory);
}

// Files are listed nearest first. The size 4 comes from "/repo/src" and beats the 3 and 2 of
// "/repo", while style, tab width and trimming come from "/repo" because the nearer file does not
// mention them.
TEST(EditorConfig, CascadesFromTheRootToTheNearestFile) {
    std::vector<EditorConfigFile> files = {
        file("/repo/src", "[*.c]\nindent_size = 4\n"),
        file("/repo", "root = true\n[*]\nindent_style = space\nindent_size = 2\ntab_width = 8\n"
                      "[*.c]\nindent_size = 3\ntrim_trailing_whitespace = true\n"),
        file("/", "[*]\ninsert_final_newline = false\n"), // beyond the root: ignored
    };
    auto settings = EditorConfig::settingsForPath("/repo/src/a.c", files);
    Settings expected;
    expected.indentStyle = Style::space;
    expected.indentSize = 4;
    expected.tabWidth = 8;
    expected.trimsTrailingWhitespace = Preference::enabled;
    EXPECT_EQ(settings, expected);

    // A Python file matches just "[*]" of "/repo", so it gets the size 2 and none of the settings
    // for "*.c".
    auto other = EditorConfig::settingsForPath("/repo/src/a.py", files);
    EXPECT_EQ(other.indentSize, 2);
    EXPECT_EQ(other.trimsTrailingWhitespace, Preference::unspoken);
    // The "false" set in "/" must not show here, as the root file ends the search before it.
    EXPECT_EQ(other.insertsFinalNewline, Preference::unspoken);

    EXPECT_EQ(EditorConfig::settingsForPath("/repo/a.c", {}), Settings{});
}

TEST(EditorConfig, PathsOutsideTheDirectoryAreMatchedWhole) {
    std::vector<EditorConfigFile> files = {
        file("/repo", "[*.c]\nindent_size = 4\n[/elsewhere/*.c]\ntab_width = 3\n")};
    auto settings = EditorConfig::settingsForPath("/elsewhere/a.c", files);
    EXPECT_EQ(settings.indentSize, 4);
    EXPECT_EQ(settings.tabWidth, std::nullopt); // the leading "/" is dropped from the pattern
    auto inside = EditorConfig::settingsForPath("/repo/x.c", {file("/repo", "[/x.c]\ntab_width = 3\n")});
    EXPECT_EQ(inside.tabWidth, 3);
}

// An indent_size of "tab" takes the tab width, or nothing if none is set. "unset" clears what a
// farther file gave. A value that cannot be read leaves a farther number in place, as "4 # four"
// leaves 2, but it does cancel a farther "tab": after "four" the size is empty, not 8. Signs are
// accepted once, so "+3" is 3 and "+-3" is refused, as is a number too large for 64 bits.
TEST(EditorConfig, AppliesProperties) {
    struct Case {
        std::vector<const char*> texts; // nearest first, all in /r
        Settings expected;
    };
    // The two preferences default to unspoken, so rows about indentation can leave them out.
    auto make = [](std::optional<Style> style, std::optional<std::int64_t> size,
                   std::optional<std::int64_t> width, Preference trims = Preference::unspoken,
                   Preference inserts = Preference::unspoken) {
        return Settings{style, size, width, trims, inserts};
    };
    std::vector<Case> cases = {
        {{"[*]\nindent_size = tab\ntab_width = 8\n"}, make(std::nullopt, 8, 8)},
        {{"[*]\nindent_size = tab\n"}, make(std::nullopt, std::nullopt, std::nullopt)},
        {{"[*]\nindent_size = 4\n", "[*]\nindent_size = tab\ntab_width = 8\n"}, make(std::nullopt, 4, 8)},
        {{"[*]\nindent_size = four\n", "[*]\nindent_size = tab\ntab_width = 8\n"},
         make(std::nullopt, std::nullopt, 8)},
        {{"[*]\nindent_size = 4 # four\n", "[*]\nindent_size = 2\n"}, make(std::nullopt, 2, std::nullopt)},
        {{"[*]\nindent_size = unset\n", "[*]\nindent_size = 2\n"},
         make(std::nullopt, std::nullopt, std::nullopt)},
        {{"[*]\nindent_size = +3\ntab_width = -2\n"}, make(std::nullopt, 3, -2)},
        {{"[*]\nindent_size = +-3\n"}, make(std::nullopt, std::nullopt, std::nullopt)},
        {{"[*]\nindent_size = 99999999999999999999\n"}, make(std::nullopt, std::nullopt, std::nullopt)},
        {{"[*]\nindent_style = unset\n", "[*]\nindent_style = tab\n"},
         make(std::nullopt, std::nullopt, std::nullopt)},
        {{"[*]\nindent_style = tabs\n", "[*]\nindent_style = TAB\n"},
         make(Style::tab, std::nullopt, std::nullopt)},
        {{"[*]\ntab_width = unset\n", "[*]\ntab_width = 4\n"},
         make(std::nullopt, std::nullopt, std::nullopt)},
        {{"[*]\ntrim_trailing_whitespace = unset\n", "[*]\ntrim_trailing_whitespace = true\n"},
         make(std::nullopt, std::nullopt, std::nullopt)},
        {{"[*]\ntrim_trailing_whitespace = yes\n", "[*]\ntrim_trailing_whitespace = false\n"},
         make(std::nullopt, std::nullopt, std::nullopt, Preference::disabled)},
        {{"[*]\ninsert_final_newline = true\n"},
         make(std::nullopt, std::nullopt, std::nullopt, Preference::unspoken, Preference::enabled)},
        // Later sections of one file override earlier ones.
        {{"[*]\nindent_size = 2\n[*.c]\nindent_size = 5\n"}, make(std::nullopt, 5, std::nullopt)},
    };
    for (auto& c : cases) {
        std::vector<EditorConfigFile> files;
        for (auto text : c.texts)
            files.push_back(file("/r", text));
        // The message shows just the nearest file's text, which is not unique to a row if two rows
        // share it.
        EXPECT_EQ(EditorConfig::settingsForPath("/r/a.c", files), c.expected) << c.texts.front();
    }
}

// Without a style there is no unit, whatever the sizes. A tab style gives one tab and ignores both
// numbers. A space style uses the indent size and falls back to the tab width only when the size
// is empty: a size of 0 or -2 gives no unit, although a tab width of 8 is present.
TEST(EditorConfig, IndentUnit) {
    struct Case {
        Settings settings;
        // Empty when the settings do not determine a usable unit, which leaves the choice to the
        // caller.
        std::optional<std::string> unit;
    } cases[] = {
        {Settings{Style::tab, 4, 8}, "\t"},
        {Settings{std::nullopt, 4, 8}, std::nullopt},
        {Settings{Style::space, 4, 8}, "    "},
        {Settings{Style::space, std::nullopt, 3}, "   "},
        {Settings{Style::space, std::nullopt, std::nullopt}, std::nullopt},
        {Settings{Style::space, 0, 8}, std::nullopt},
        {Settings{Style::space, -2, 8}, std::nullopt},
        {Settings{Style::space, 9000000000000000000, std::nullopt},
         std::nullopt}, // absurd: none, not a crash
    };
    for (auto& c : cases)
        EXPECT_EQ(c.settings.indentUnit(), c.unit);
}

} // namespace
