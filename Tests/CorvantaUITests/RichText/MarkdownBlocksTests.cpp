/*
 * Pins down how Markdown is cut into blocks for display, how lines and values are normalised on
 * the way, how inline text becomes rich text, and that the CommonMark writer keeps the document's
 * structure. `proseBlocks` takes out front matter, then gives headings, code, tables, quotes,
 * images and rules their own blocks, while neighbouring prose is merged and rewritten in one fixed
 * style. The inline cache outlives a single call, so its test tops it up to the limit instead of
 * assuming that it is empty.
 */
#include "CorvantaUI/RichText/CommonMarkWriter.h"
#include "CorvantaUI/RichText/MarkdownDocument.h"
#include "CorvantaUI/RichText/MarkdownText.h"

#include <gtest/gtest.h>

using namespace corvanta;
using Block = MarkdownText::ProseBlock;

namespace {

std::string xml(std::string_view markdown) {
    auto document = MarkdownDocument::parse(markdown);
    auto* text = cmark_render_xml(document.get(), CMARK_OPT_DEFAULT);
    // cmark hands over a buffer that the caller must free, so the text is copied first.
    std::string result(text);
    free(text);
    return result;
}

} // namespace

TEST(MarkdownBlocks, FrontMatterBecomesATableAboveTheBody) {
    // Keys come out bold, the quotes around 'Plan' go, and the two list lines under `tags` are
    // joined with a space into "- a - b".
    auto blocks = MarkdownText::proseBlocks("---\ntitle: 'Plan'\ntags:\n  - a\n  - b\n---\nBody");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], Block::table({}, {{"**title**", "Plan"}, {"**tags**", "- a - b"}}));
    EXPECT_EQ(blocks[1], Block::prose("Body"));
}

TEST(MarkdownBlocks, RejectsMalformedFrontMatter) {
    // In order: a blank line, a line without a colon, a key with a space, an empty key, no
    // entries, and no closing marker.
    for (std::string text : {"---\ntitle: x\n\n---\nBody", "---\nno colon\n---\n", "---\nmy key: x\n---\n",
                             "---\n: x\n---\n", "---\n---\n", "---\ntitle: x\n"})
        EXPECT_FALSE(MarkdownText::frontMatter(text)) << text;
    // Parsed as ordinary Markdown instead: the first marker is a thematic break.
    EXPECT_EQ(MarkdownText::proseBlocks("---\nno colon\n---\n").front(), Block::rule());
}

// Quotes go only as a matching pair: `"x'` stays, and so does a lone `"`, which must not count as
// both its own opening and closing mark.
TEST(MarkdownBlocks, UnquotesValues) {
    struct Case {
        std::string in, out;
    };
    for (auto& c :
         std::vector<Case>{{"'x'", "x"}, {"\"x\"", "x"}, {"\"x'", "\"x'"}, {"\"", "\""}, {"''", ""}})
        EXPECT_EQ(MarkdownText::unquoted(c.in), c.out) << c.in;
}

// Case and outer spaces are ignored, but the whole info string has to match, so "swift title"
// names no language.
TEST(MarkdownBlocks, FenceLanguages) {
    struct Case {
        std::string info;
        std::optional<SyntaxLanguage> language;
    };
    const std::vector<Case> cases = {
        {"TS", SyntaxLanguage::typescript},
        {" Yaml ", SyntaxLanguage::yaml},
        {"py", SyntaxLanguage::python},
        {"zsh", SyntaxLanguage::shell},
        {"md", SyntaxLanguage::markdown},
        {"js", std::nullopt},
        {"swift title", std::nullopt},
        {"", std::nullopt},
        {"go", std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(MarkdownText::syntaxLanguage(c.info), c.language) << c.info;
}

TEST(MarkdownBlocks, AlertQuotesGetABoldTitle) {
    auto blocks = MarkdownText::proseBlocks("> [!TIP]\n> Use it.");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], Block::quote("**Tip**\n\nUse it."));
    // The marker is matched exactly: a longer word, lower case, or text directly after the bracket
    // leaves the quote as it is.
    for (std::string unchanged : {"[!TIPS]\nx", "[!tip]\nx", "[!TIP]x"})
        EXPECT_EQ(MarkdownText::alert(unchanged), unchanged);
    EXPECT_EQ(MarkdownText::alert("[!WARNING]"), "**Warning**\n\n");
    EXPECT_EQ(MarkdownText::alert("[!NOTE] Read this"), "**Note**\n\nRead this");
}

// A line break turns into a space unless it is a hard break, borders a blank line, or the next
// line looks like the start of a block. The look is enough: `#tag` is kept apart although
// CommonMark needs a space after the hash for a heading.
TEST(MarkdownBlocks, ReflowJoinsWrappedLinesOnly) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"line one\nline two", "line one line two"},
        {"a\n- item", "a\n- item"},
        {"a\n10) step", "a\n10) step"},
        {"a\n#tag", "a\n#tag"},
        {"a\n| a |", "a\n| a |"},
        {"hard  \nbreak", "hard  \nbreak"},
        {"hard\\\nbreak", "hard\\\nbreak"},
        {"a\n\nb", "a\n\nb"},
        {"a\n   indented", "a indented"},
        {"a\n\u0664. arabic", "a\n\u0664. arabic"}, // any numeric character starts a list
    };
    for (auto& c : cases)
        EXPECT_EQ(MarkdownText::reflowed(c.in), c.out) << c.in;
}

TEST(MarkdownBlocks, ProseMergesUntilAnotherBlockKind) {
    auto merged = MarkdownText::proseBlocks("First para.\n\nSecond para.\n\n- one\n- two");
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0], Block::prose("First para.\n\nSecond para.\n\n- one\n- two"));
    auto split = MarkdownText::proseBlocks("First.\n\n## Heading *x*\n\nSecond.");
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[1], Block::heading("Heading x"));
    EXPECT_EQ(split[2], Block::prose("Second."));
}

// The list's start number is not kept: 3 and 4 both become 1. In the code, the blank first and
// last lines go while the two-space indent stays.
TEST(MarkdownBlocks, OrderedListsAreRenumberedAndCodeKeepsItsSpaces) {
    auto blocks = MarkdownText::proseBlocks("3. a\n4. b\n\n```py\n\n  x = 1\n\n```\n");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], Block::prose("1. a\n1. b"));
    EXPECT_EQ(blocks[1], Block::code("  x = 1", SyntaxLanguage::python));
}

TEST(MarkdownBlocks, ImageParagraphs) {
    EXPECT_EQ(MarkdownText::proseBlocks("![logo](img/logo.png)"),
              std::vector{Block::image("img/logo.png", "logo")});
    // Words next to the image keep the paragraph a text block; an image block needs the image to
    // stand alone.
    EXPECT_EQ(MarkdownText::proseBlocks("![logo](img/logo.png) and words").front().kind, Block::Kind::text);
    EXPECT_EQ(MarkdownText::proseBlocks("![](x.png)"), std::vector{Block::image("x.png", "")});
}

TEST(MarkdownBlocks, TablesKeepInlineMarkdownInCells) {
    auto blocks = MarkdownText::proseBlocks("| Name | Notes |\n|---|---|\n| **a** | `x\\|y` [l](u) |\n| b |");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].header, (std::vector<std::string>{"Name", "Notes"}));
    ASSERT_EQ(blocks[0].rows.size(), 2u);
    EXPECT_EQ(blocks[0].rows[0][0], "**a**");
    // The cell is shown on its own, so its pipe needs no escape any more.
    EXPECT_EQ(blocks[0].rows[0][1], "`x|y` [l](u)");
    EXPECT_EQ(blocks[0].rows[1][0], "b");
}

// A tick needs a bullet, a box and text after it; the indent and bullet stay. "1. [ ] x" has a
// number and "- [ ]" has no text, so both are unchanged.
TEST(MarkdownBlocks, TaskTicks) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"  - [ ] plan", "  - \u2610 plan"},
        {"* [X] done", "* \u2611 done"},
        {"+ [x] ok", "+ \u2611 ok"},
        {"- []", "- []"},
        {"1. [ ] x", "1. [ ] x"},
        {"- [ ]", "- [ ]"},
    };
    for (auto& c : cases)
        EXPECT_EQ(MarkdownText::tickedLine(c.in), c.out) << c.in;
    EXPECT_EQ(MarkdownText::ticked("- [ ] a\ntext\n- [x] b"), "- \u2610 a\ntext\n- \u2611 b");
    // Task items survive re-serialisation, so their ticks show.
    EXPECT_EQ(MarkdownText::proseBlocks("- [ ] a\n- [x] b").front(), Block::prose("- [ ] a\n- [x] b"));
}

// Whatever the writer produces must read back as the same document.
TEST(CommonMarkWriter, RoundTripsThroughTheParser) {
    const std::vector<std::string> documents = {
        "# Title\n\nSome *emphasis*, **strong**, ~~gone~~ and `code` with a [link](https://x.y/?a=1&b=2 "
        "\"t\").",
        "> quoted\n> > nested\n\n-----\n\n1. one\n2. two\n\n   para in item\n\n- a\n  - b\n- [ ] task\n- [x] "
        "done",
        "Text with \\*stars\\*, \\_under\\_, \\`ticks\\`, \\[brackets\\] and <http://auto.link> and 1\\. not "
        "a list",
        "```swift\nlet x = \"```\"\n````\n\n    indented code\n\nafter",
        "| a | b |\n|:--|--:|\n| `x\\|y` | **z** |",
        "line  \nhard break\\\nand soft\nbreak",
        "\\# not a heading\n\n\\- not a list\n\n\\+ nor this\n\n\\> nor a quote\n\nAT&T &amp; more",
        "![alt *text*](a.png) <b>inline html</b>\n\n<div>\nblock html\n</div>",
        "- [!NOTE] stays\n\n> [!WARNING]\n> Careful",
    };
    for (auto& text : documents) {
        auto document = MarkdownDocument::parse(text);
        auto written = CommonMarkWriter::write(document.get());
        // The two texts may differ, since the writer has its own style; the parsed trees, compared
        // as XML, may not.
        EXPECT_EQ(xml(written), xml(text)) << "source:\n" << text << "\nwritten:\n" << written;
    }
}

// A setext heading becomes `#`, a `*` bullet `-`, `***` five hyphens, `_e_` `*e*`, and a tilde
// fence backticks.
TEST(CommonMarkWriter, UsesTheFixedStyle) {
    auto document =
        MarkdownDocument::parse("Setext\n===\n\n* a\n\n***\n\n_e_ <https://a.b>\n\n~~~\ncode\n~~~");
    EXPECT_EQ(CommonMarkWriter::write(document.get()),
              "# Setext\n\n- a\n\n-----\n\n*e* <https://a.b>\n\n```\ncode\n```");
}

TEST(MarkdownBlocks, InlineCacheEmptiesAtItsLimit) {
    auto& cache = MarkdownText::inlineCache();
    std::size_t serial = 0;
    // The number makes the texts differ; one repeated text would be a cache hit and the loop would
    // not end.
    while (cache.count() < ParseCache<QString>::limit)
        MarkdownText::inlineText("filler " + std::to_string(serial++));
    EXPECT_EQ(cache.count(), 512u);
    // A text already cached adds nothing at the limit. The next new text finds 512 entries, so the
    // whole cache is emptied and then holds just that one.
    MarkdownText::inlineText("filler 0");
    EXPECT_EQ(cache.count(), 512u);
    MarkdownText::inlineText("one more");
    EXPECT_EQ(cache.count(), 1u);
}

// Headings and quotes stay literal here, HTML is escaped, and a line break becomes `<br>`.
// Underscores inside a word and a star between spaces open no emphasis. "a  b" keeps both spaces
// on screen because of the pre-wrap style.
TEST(MarkdownBlocks, InlineRendering) {
    struct Case {
        std::string markdown;
        std::string richText; // inside the white-space wrapper
    };
    const std::vector<Case> cases = {
        {"*a* **b** ~~c~~ `<d>`", "<i>a</i> <b>b</b> <s>c</s> <code>&lt;d&gt;</code>"},
        {"[x](https://a.b/?q=1&r=2)", "<a href=\"https://a.b/?q=1&amp;r=2\">x</a>"},
        {"<https://a.b>", "<a href=\"https://a.b\">https://a.b</a>"},
        {"# not a heading\n> not a quote", "# not a heading<br>&gt; not a quote"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"\\*literal\\* 2 * 3", "*literal* 2 * 3"},
        {"- [ ] todo", "- \u2610 todo"},
        {"a  b", "a  b"},
        {"snake_case_name and _emphasis_", "snake_case_name and <i>emphasis</i>"},
    };
    for (auto& c : cases)
        EXPECT_EQ(MarkdownText::inlineText(c.markdown).toStdString(),
                  "<span style=\"white-space: pre-wrap\">" + c.richText + "</span>")
            << c.markdown;
}

// Long runs of delimiters that never close stay literal; each opener must not rescan the rest of the
// text, or a long hostile message would hold the interface for minutes.
TEST(MarkdownBlocks, UnmatchedDelimitersStayLiteralInLongText) {
    auto repeated = [](std::string_view piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    // If 30'000 openers each scanned the rest for a closer, that would be about 450 million steps
    // over the pieces; the 60'000 brackets would take 1.8 billion.
    for (std::string text : {repeated("*a ", 30'000), repeated("_a ", 30'000), repeated("~~a ", 20'000),
                             repeated("[", 60'000)}) {
        auto rich = MarkdownText::inlineText(text);
        EXPECT_FALSE(rich.contains("<i>") || rich.contains("<s>") || rich.contains("<a ") ||
                     rich.contains("<code>"))
            << text.substr(0, 12);
    }
}
