/*
 * Covers the step that turns HTML embedded in Markdown back into Markdown and splits out
 * collapsible sections. Code and links are first swapped for placeholders so that the HTML parser
 * cannot misread them; the nodes are then rendered or cut into chunks, and the placeholders give
 * way to their sources last. Input nested too deeply for this is passed on as plain text.
 */
#include "CorvantaUI/RichText/MarkdownHTML.h"

#include <gtest/gtest.h>

using namespace corvanta;
using Chunk = MarkdownText::Chunk;

namespace {

// The Markdown that the view's block step makes of a text.
std::string rendered(const std::string& text) {
    // Restoring comes last, as the placeholders have to travel through the parser and `render`
    // untouched; `html` holds the list of their sources.
    MarkdownHTML html(text);
    return html.code.restore(MarkdownHTML::render(html.bodyNodes()));
}

} // namespace

// Four pieces are protected and numbered backwards: image 0, fence 1, link 2, code span 3.
// Restoring the protected text must give the source back byte for byte.
TEST(MarkdownHTMLCode, ProtectsCodeAndLinksAndRestoresThem) {
    std::string source = "Use `<b>x</b>` and [a](https://x.y/?a=1&b=2).\n\n```\n<div>\n```\n\n![i](p.png)";
    MarkdownHTMLCode code(source);
    EXPECT_EQ(code.protectedText.find("<b>"), std::string::npos);
    EXPECT_EQ(code.protectedText.find("<div>"), std::string::npos);
    EXPECT_EQ(code.protectedText.find("&b"), std::string::npos);
    ASSERT_EQ(code.replacements.size(), 4u);
    EXPECT_EQ(code.replacements[0].second, "![i](p.png)"); // numbered from the end
    EXPECT_TRUE(code.replacements[0].first.starts_with("CORVANTA"));
    EXPECT_TRUE(code.replacements[0].first.ends_with("0END"));
    EXPECT_EQ(code.replacements[3].second, "`<b>x</b>`");
    EXPECT_EQ(code.restore(code.protectedText), source);
    EXPECT_EQ(code.restore("no placeholders"), "no placeholders");
}

// A saved source includes what lies inside the span, such as the `>` that opens the quote's second
// line and the line break in the link. The lone backtick between the double ones does not close
// their span.
TEST(MarkdownHTMLCode, FindsSpansAcrossLinesAndInContainers) {
    std::string source = "> quote with `code\n> across` lines\n\n- item [link\n  text](u)\r\n  and ``a ` b``";
    MarkdownHTMLCode code(source);
    std::vector<std::string> protectedSources;
    for (auto& [placeholder, original] : code.replacements)
        protectedSources.push_back(original);
    EXPECT_EQ(protectedSources,
              (std::vector<std::string>{"``a ` b``", "[link\n  text](u)", "`code\n> across`"}));
    EXPECT_EQ(code.restore(code.protectedText), source);
}

// Line breaks stay in the chunk where they stood: two before "Outro", and two between the summary
// and the hidden text.
TEST(MarkdownHTML, SplitsAtTopLevelDetails) {
    MarkdownHTML html("Intro\n\n<details><summary>More</summary>\n\nHidden text\n</details>\n\nOutro");
    auto chunks = html.chunks();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0], (Chunk{"Intro\n\n", std::nullopt}));
    EXPECT_EQ(chunks[1].detailsSummary, "More");
    EXPECT_EQ(chunks[1].text, "\n\nHidden text\n");
    EXPECT_EQ(chunks[2], (Chunk{"\n\nOutro", std::nullopt}));
}

TEST(MarkdownHTML, DetailsTitlesAndLifting) {
    auto only = [](const std::string& text) { return MarkdownHTML(text).chunks(); };
    EXPECT_EQ(only("<details>Body</details>").at(0).detailsSummary, "Details");
    EXPECT_EQ(only("<details><summary> </summary>Body</details>").at(0).detailsSummary, "Details");
    EXPECT_EQ(
        only("<details><summary>Run <code>make</code> *now*</summary>Body</details>").at(0).detailsSummary,
        "Run `make` *now*");
    // Lifted out of a div, not out of a list item.
    auto lifted = only("<div><p>x</p><details><summary>S</summary>B</details></div>");
    ASSERT_EQ(lifted.size(), 2u);
    EXPECT_EQ(lifted[1].detailsSummary, "S");
    // A section in a list item stays there, so the item is not torn apart; its summary and body
    // are written as ordinary text.
    auto inside = only("<ul><li>x <details><summary>S</summary>B</details></li></ul>");
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_FALSE(inside[0].detailsSummary);
    EXPECT_EQ(rendered("<ul><li><details><summary>S</summary>B</details></li></ul>"), "\n\n\n- S\n\nB\n\n");
    EXPECT_TRUE(MarkdownHTML("").chunks().empty());
}

// Delimiters grow with the content: a backtick inside `<code>` gives two, three backticks inside
// `<pre>` give a fence of four. Unknown tags are dropped while their content stays, which also
// turns "Array<String> list" into "Array list".
TEST(MarkdownHTML, RewritesElementsIntoMarkdown) {
    struct Case {
        std::string html, markdown;
    };
    const std::vector<Case> cases = {
        {"<b>bold</b> <strong>s</strong> <i>i</i> <em>e</em> <del>d</del> <s>s</s>",
         "**bold** **s** *i* *e* ~~d~~ ~~s~~"},
        {"<code>a`b</code> <kbd>K</kbd>", "``a`b`` `K`"},
        {"<pre>```\nfenced\n```</pre>", "\n\n````\n```\nfenced\n```\n````\n\n"},
        {"<a href=\"https://x\">x</a> <a>plain</a> <img alt=\"Logo\" src=\"l.png\">",
         "[x](https://x) plain Logo"},
        {"a<br>b<hr>c", "a  \nb\n\n---\n\nc"},
        {"<script>x()</script><style>p{}</style><iframe>f</iframe>kept", "kept"},
        {"<blockquote>one\ntwo</blockquote>", "\n\n> one\n> two\n\n"},
        {"<ol><li>a</li><li> b </li></ol>", "\n\n\n- a\n- b\n\n"},
        {"Array<String> list", "Array list"},
        {"AT&amp;T &lt;tag&gt;", "AT&T <tag>"},
        {"<span>s</span><h1>h</h1><unknown-tag>u</unknown-tag>", "shu"},
    };
    for (auto& c : cases)
        EXPECT_EQ(rendered(c.html), c.markdown) << c.html;
}

TEST(MarkdownHTML, LeavesProtectedMarkdownAlone) {
    EXPECT_EQ(rendered("A span `<b>x</b>` and [l](https://a?b=1&c=2)"),
              "A span `<b>x</b>` and [l](https://a?b=1&c=2)");
    // The Markdown comment idiom vanishes, except inside code.
    EXPECT_EQ(rendered("a\n  [//]: # (note)\nb"), "a\nb");
    EXPECT_EQ(rendered("```\n[//]: # (note)\n```"), "```\n[//]: # (note)\n```");
    std::string plain = "# Title\n\n- item *x*\n\n```swift\nlet a = b < c\n```\n";
    EXPECT_EQ(rendered(plain), plain);
}

// A script's content is raw text to an HTML parser, so escaping `a < b` there would change the
// script, whereas the paragraph's `<` must be escaped again.
TEST(MarkdownHTML, OuterHTMLEscapesTextButNotRawTextElements) {
    MarkdownHTML html("<p title=\"a&quot;b\">x &lt; y<br></p><script>if (a < b) {}</script><!-- c -->");
    std::string out;
    for (auto* node : html.bodyNodes())
        out += MarkdownHTML::outerHTML(node);
    EXPECT_EQ(out, "<p title=\"a&quot;b\">x &lt; y<br></p><script>if (a < b) {}</script><!-- c -->");
}

// Bodies of pull requests and bot comments are hostile input: deep nesting must neither overflow the
// stack of the recursive steps nor make the HTML parser crawl. Such text is shown as it is.
TEST(MarkdownHTML, DeeplyNestedInputFallsBackToTheText) {
    const int depth = 100'000;
    std::string divs;
    for (int i = 0; i < depth; ++i)
        divs += "<div>";
    divs += "x";
    EXPECT_EQ(MarkdownText::chunks(divs), (std::vector<Chunk>{{divs, std::nullopt}}));
    EXPECT_FALSE(MarkdownText::blocks(divs).empty());

    // One `>` per level gives 100'000 nested quotes. `proseBlocks` returns the text as prose,
    // while the protecting constructor throws, so code that calls it directly has to expect that.
    std::string quotes(depth, '>');
    quotes += " x";
    EXPECT_EQ(MarkdownText::proseBlocks(quotes), std::vector{MarkdownText::ProseBlock::prose(quotes)});
    EXPECT_THROW(MarkdownHTMLCode{quotes}, MarkdownHTMLCode::InvalidSourceRange);

    // 50'000 marks open and are closed in mirrored order; star and underscore alternate because
    // two equal marks side by side could read as strong emphasis.
    std::string emphasis;
    for (int i = 0; i < depth / 2; ++i)
        emphasis += i % 2 ? "_" : "*";
    emphasis += "x";
    for (int i = depth / 2 - 1; i >= 0; --i)
        emphasis += i % 2 ? "_" : "*";
    EXPECT_TRUE(MarkdownText::inlineText(emphasis).contains("x"));
}

TEST(MarkdownHTMLCode, ManySpansRestoreInOnePass) {
    // Three pieces give three spans: a single-backtick span reaches from the first into the
    // second, a double one from there into the third, and the third link is left free. The two
    // pieces left over at the end give a span and a link, so 20'000 pieces make 20'000
    // replacements.
    std::string source;
    for (int i = 0; i < 20'000; ++i)
        source += "` `` [a](b) ";
    MarkdownHTMLCode code(source);
    EXPECT_EQ(code.replacements.size(), 20'000u);
    EXPECT_EQ(code.restore(code.protectedText), source);
    // A placeholder-like text with an unknown number stays as it is.
    auto fake = code.replacements[0].first;
    // The placeholder ends in "0END": the 0 becomes 9 and five more nines follow, giving 999999,
    // far above the last number in use, 19'999.
    fake.replace(fake.size() - 4, 1, "9");
    fake.insert(fake.size() - 3, "99999");
    EXPECT_EQ(code.restore(fake), fake);
}
