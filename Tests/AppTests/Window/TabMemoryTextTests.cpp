/*
 * Pins the stored text of a map from paths to tab names, one line per entry with a tab between,
 * and of a set of paths, one per line. Reading is lenient: a line that gives no pair is skipped.
 * Writing is strict: an entry whose text would break its line is left out. Whole results are
 * compared, so order and line ends are fixed along with the content.
 */
#include "Window/TabMemoryText.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using Tabs = std::map<std::string, std::string>;

// Empty pieces between tabs do not count, so "/w/a\t\tshell" still reads as two pieces. A line
// whose two pieces are equal gives no entry.
TEST(TabMemoryText, DecodesTheRememberedTabs) {
    struct Case {
        const char* name;
        std::string text;
        Tabs expected;
    };
    const Case cases[] = {
        {"empty text", "", {}},
        {"one line", "/w/a\tshell", {{"/w/a", "shell"}}},
        {"a line without a tab", "/w/a", {}},
        {"three pieces map the first to the third", "/w/a\tignored\teditor", {{"/w/a", "editor"}}},
        {"equal pieces", "/w/a\t/w/a", {}},
        {"leading tab", "\t/w/a\tshell", {{"/w/a", "shell"}}},
        {"doubled tab", "/w/a\t\tshell", {{"/w/a", "shell"}}},
        {"trailing tab", "/w/a\tshell\t", {{"/w/a", "shell"}}},
        {"the later line wins", "/w/a\tshell\n/w/a\teditor", {{"/w/a", "editor"}}},
        {"blank lines", "\n\n/w/a\tshell\n\n/w/b\treview\n", {{"/w/a", "shell"}, {"/w/b", "review"}}},
        {"only tabs and line feeds", "\t\n\t\t\n", {}},
    };
    for (const auto& example : cases)
        EXPECT_EQ(TabMemoryText::decodeTabs(example.text), example.expected) << example.name;
}

TEST(TabMemoryText, WritesSortedLinesWithoutAFinalLineFeed) {
    struct Case {
        const char* name;
        Tabs tabs;
        std::string expected;
    };
    const Case cases[] = {
        {"empty map", {}, ""},
        {"two paths", {{"/w/b", "shell"}, {"/w/a", "editor"}}, "/w/a\teditor\n/w/b\tshell"},
        // Whole lines sort: "/w/a\t" (tab, 0x09) before "/w/a-x" ('-', 0x2d).
        {"a path that extends another",
         {{"/w/a-x", "review"}, {"/w/a", "shell"}},
         "/w/a\tshell\n/w/a-x\treview"},
        {"a path with a tab stays out", {{"/w/a\tb", "shell"}, {"/w/c", "review"}}, "/w/c\treview"},
        {"a path with a line feed stays out", {{"/w/a\nb", "shell"}}, ""},
        {"a value with a line feed stays out", {{"/w/a", "shell\nx"}}, ""},
        {"an empty path stays out", {{"", "shell"}}, ""},
    };
    for (const auto& example : cases)
        EXPECT_EQ(TabMemoryText::encodeTabs(example.tabs), example.expected) << example.name;
}

TEST(TabMemoryText, CanonicallyEqualPathsSortAlike) {
    // A decomposed "é" (e, U+0301) sorts by its composed form U+00E9, after "f", as the composed one does.
    Tabs decomposed{{"/w/e\xCC\x81", "shell"}, {"/w/f", "review"}};
    // Plain byte order would fail here: 'e' (0x65) comes before 'f' (0x66), which is also the
    // order of the map. The path itself is written in its decomposed bytes; the composed form
    // decides its place only.
    EXPECT_EQ(TabMemoryText::encodeTabs(decomposed), "/w/f\treview\n/w/e\xCC\x81\tshell");
    Tabs composed{{"/w/\xC3\xA9", "shell"}, {"/w/f", "review"}};
    EXPECT_EQ(TabMemoryText::encodeTabs(composed), "/w/f\treview\n/w/\xC3\xA9\tshell");
}

TEST(TabMemoryText, StorableTabsReadBackAsWritten) {
    // None of these entries is one the writer leaves out, which is what equality after the round
    // trip depends on.
    Tabs tabs{{"/w/a", "shell"}, {"/w/b c", "pullRequests"}, {"/w/ünï", "errors"}};
    EXPECT_EQ(TabMemoryText::decodeTabs(TabMemoryText::encodeTabs(tabs)), tabs);
}

TEST(TabMemoryText, CentreEditorLines) {
    std::set<std::string> paths{"/w/b", "/w/a", "/w/c d"};
    auto text = TabMemoryText::encodeLines(paths);
    EXPECT_EQ(text, "/w/a\n/w/b\n/w/c d");
    EXPECT_EQ(TabMemoryText::decodeLines(text), paths);
    EXPECT_EQ(TabMemoryText::decodeLines("\n/w/a\n\n/w/b\n"), (std::set<std::string>{"/w/a", "/w/b"}));
    EXPECT_EQ(TabMemoryText::decodeLines(""), std::set<std::string>{});
    EXPECT_EQ(TabMemoryText::encodeLines({}), "");
    // A line feed inside a path would read back as two paths. A tab keeps a path out as well,
    // though these lines hold no second piece.
    EXPECT_EQ(TabMemoryText::encodeLines({"/w/a\nb", "/w/t\tab", "/w/c"}), "/w/c");
}

} // namespace
} // namespace corvanta
