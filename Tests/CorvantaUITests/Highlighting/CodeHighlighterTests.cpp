/*
 * Checks how source text is divided into kinds, for whole documents and for single lines. Ranges
 * are painted over the text and compared with expected stretches, while line tokens must join back
 * into the line they came from. One table of snippets drives two parameterised tests, so a further
 * grammar needs just another row. The other tests cover languages without a grammar, capture
 * names, UTF-16 offsets, invalid UTF-8 and the line cache. Cached lines outlive a single test, so
 * the cache test works from the count it finds.
 */
#include "CorvantaDomain/Text/SyntaxHighlighter.h"
#include "CorvantaUI/Highlighting/CodeHighlighter.h"
#include "CorvantaUI/Highlighting/Utf16Text.h"

#include <gtest/gtest.h>

using namespace corvanta;
using Kind = SyntaxToken::Kind;

namespace {

// Turns a kind into a word, so that a failed comparison prints "string" and not a bare number. The
// switch has no default, which lets compilers warn when a kind is added without a name here.
std::string kindName(Kind kind) {
    switch (kind) {
    case Kind::keyword:
        return "keyword";
    case Kind::string:
        return "string";
    case Kind::comment:
        return "comment";
    case Kind::number:
        return "number";
    case Kind::plain:
        return "plain";
    }
    // Reached only by a value that none of the cases names.
    return "?";
}

// The kind each UTF-16 unit shows once the ranges are laid over the text in order, later over earlier,
// as every consumer applies them.
std::vector<Kind> paint(std::size_t length, const std::vector<ClassifiedRange>& ranges) {
    // Units that no range covers stay plain.
    std::vector<Kind> kinds(length, Kind::plain);
    // With a string over units 0 to 8 followed by a number at 6, unit 6 ends up as number. The
    // check against length cuts off a range that runs past the text, so nothing is written outside
    // the vector.
    for (auto& range : ranges)
        for (auto i = range.location; i < range.location + range.length && i < length; ++i)
            kinds[i] = range.kind;
    return kinds;
}

// The painted text as "kind[text]" runs, for failure messages.
std::string describe(const std::u16string& text, const std::vector<Kind>& kinds) {
    std::string out;
    std::size_t start = 0;
    while (start < kinds.size()) {
        // The unit at start always equals itself, so the inner loop moves at least one step and
        // the outer loop comes to an end.
        auto end = start;
        while (end < kinds.size() && kinds[end] == kinds[start])
            ++end;
        // Plain runs are skipped, and each run written is followed by a space, the last one too.
        // Texts compared with this result must therefore end in a space.
        if (kinds[start] != Kind::plain)
            out += kindName(kinds[start]) + "[" + utf8FromUtf16(text.substr(start, end - start)) + "] ";
        start = end;
    }
    return out;
}

// Puts the token texts end to end. If the result equals the input, no byte was lost, added or
// moved.
std::string joined(const std::vector<SyntaxToken>& tokens) {
    std::string text;
    for (auto& token : tokens)
        text += token.text;
    return text;
}

// Only the first occurrence is looked up, so the text must not appear earlier in the snippet with
// another kind. In the html row, "hi" is found in the class value.
struct Expectation {
    std::string text; // the first occurrence in the snippet
    Kind kind;
};

struct GrammarCase {
    const char* name;
    SyntaxLanguage language;
    std::string snippet;
    std::vector<Expectation> expected;
};

// GoogleTest prints parameters through this operator; without it a failure would show the row as
// raw bytes. It has to stay in the namespace of GrammarCase to be found.
std::ostream& operator<<(std::ostream& out, const GrammarCase& grammarCase) {
    return out << grammarCase.name;
}

// A small real snippet per grammar and stretches of it that must come out with a kind. TypeScript's and
// C++'s own queries hold few keywords and no strings: "const", "return" and the strings there come from
// the JavaScript and C queries they build on.
const std::vector<GrammarCase> grammarCases = {
    {"swift",
     SyntaxLanguage::swift,
     "// greet\nfunc greet(name: String) -> Int {\n    let count = 42\n    return \"hi\".count + count\n}\n",
     {{"// greet", Kind::comment},
      {"func", Kind::keyword},
      {"let", Kind::keyword},
      {"42", Kind::number},
      {"\"hi\"", Kind::string}}},
    {"ruby",
     SyntaxLanguage::ruby,
     "# greet\ndef greet(name)\n  count = 42\n  return \"hi #{name}\" if count > 1\nend\n",
     {{"# greet", Kind::comment},
      {"def", Kind::keyword},
      {"42", Kind::number},
      {"\"hi #{", Kind::string},
      {"end", Kind::keyword}}},
    {"bash",
     SyntaxLanguage::shell,
     "# greet\nif [ -n \"$1\" ]; then\n  echo 'hi' 42\nfi\n",
     {{"# greet", Kind::comment}, {"if", Kind::keyword}, {"then", Kind::keyword}, {"'hi'", Kind::string}}},
    {"python",
     SyntaxLanguage::python,
     "# greet\ndef greet(name):\n    count = 42\n    return \"hi\" if count else None\n",
     {{"# greet", Kind::comment},
      {"def", Kind::keyword},
      {"42", Kind::number},
      {"\"hi\"", Kind::string},
      {"else", Kind::keyword}}},
    {"json",
     SyntaxLanguage::json,
     "{\"name\": \"hi\", \"count\": 42}\n",
     {{"\"name\"", Kind::string}, {"\"hi\"", Kind::string}, {"42", Kind::number}}},
    {"typescript",
     SyntaxLanguage::typescript,
     "// greet\nexport function greet(name: string): number {\n  const count = 42;\n  return \"hi\".length + "
     "count;\n}\n",
     {{"// greet", Kind::comment},
      {"function", Kind::keyword},
      {"const", Kind::keyword},
      {"42", Kind::number},
      {"\"hi\"", Kind::string}}},
    {"c",
     SyntaxLanguage::cSource,
     "/* greet */\n#include <stdio.h>\nint greet(void) {\n    if (1) return printf(\"hi\") + 42;\n}\n",
     {{"/* greet */", Kind::comment},
      {"#include", Kind::keyword},
      {"if", Kind::keyword},
      {"\"hi\"", Kind::string},
      {"42", Kind::number}}},
    {"cpp",
     SyntaxLanguage::cpp,
     "// greet\nnamespace app {\nclass Greeter {\n    int count() const { if (true) return 42; return "
     "std::string(\"hi\").size(); }\n};\n}\n",
     {{"// greet", Kind::comment},
      {"namespace", Kind::keyword},
      {"return", Kind::keyword},
      {"42", Kind::number},
      {"\"hi\"", Kind::string}}},
    {"go",
     SyntaxLanguage::golang,
     "// greet\npackage main\nfunc greet() int {\n\tif true { return len(\"hi\") + 42 }\n\treturn 0\n}\n",
     {{"// greet", Kind::comment}, {"func", Kind::keyword}, {"\"hi\"", Kind::string}, {"42", Kind::number}}},
    // The Rust query colours integer literals as built-in constants, which are not shown.
    {"rust",
     SyntaxLanguage::rust,
     "// greet\nfn greet(name: &str) -> usize {\n    let count = 42;\n    if count > 1 { return "
     "\"hi\".len(); "
     "}\n    count\n}\n",
     {{"// greet", Kind::comment}, {"fn", Kind::keyword}, {"let", Kind::keyword}, {"\"hi\"", Kind::string}}},
    {"java",
     SyntaxLanguage::java,
     "// greet\nclass Greeter {\n    int greet() {\n        if (true) return \"hi\".length() + 42;\n        "
     "return 0;\n    }\n}\n",
     {{"// greet", Kind::comment}, {"class", Kind::keyword}, {"\"hi\"", Kind::string}, {"42", Kind::number}}},
    {"php",
     SyntaxLanguage::php,
     "<?php\n// greet\nfunction greet($name) {\n    if ($name) { return \"hi\" . 42; }\n}\n",
     {{"// greet", Kind::comment},
      {"function", Kind::keyword},
      {"\"hi\"", Kind::string},
      {"42", Kind::number}}},
    {"html",
     SyntaxLanguage::html,
     "<!-- greet -->\n<p class=\"hi\">Hello 42</p>\n",
     {{"<!-- greet -->", Kind::comment}, {"hi", Kind::string}}},
    {"css",
     SyntaxLanguage::css,
     "/* greet */\n@media screen {\n  p { width: 42px; content: \"hi\"; }\n}\n",
     {{"/* greet */", Kind::comment},
      {"@media", Kind::keyword},
      {"42px", Kind::number},
      {"\"hi\"", Kind::string}}},
    {"regex",
     SyntaxLanguage::regex,
     "ab+(c|d){2,42}",
     {{"ab", Kind::string}, {"+", Kind::keyword}, {"42", Kind::number}}},
    {"erb",
     SyntaxLanguage::erb,
     "<%# greet %>\n<p><%= name %></p>\n",
     {{"<%#", Kind::keyword}, {" greet ", Kind::comment}, {"<%=", Kind::keyword}}},
};

// Holds no state of its own. Each test written with TEST_P on this type runs once for each row of
// the table.
class GrammarTest : public ::testing::TestWithParam<GrammarCase> {};

} // namespace

TEST_P(GrammarTest, ClassifiesASnippetThroughItsGrammar) {
    auto& grammarCase = GetParam();
    // Ranges count UTF-16 units, so the snippet and the expected pieces are both converted before
    // any position is compared.
    auto text = Utf16Text::fromUtf8(grammarCase.snippet).units;
    auto ranges = CodeHighlighter::classifiedRanges(text, grammarCase.language);
    // Stops the test here on failure, because the list is dereferenced next.
    ASSERT_TRUE(ranges.has_value()) << "the grammar or its query did not load";
    auto kinds = paint(text.size(), *ranges);
    for (auto& expected : grammarCase.expected) {
        auto at = text.find(Utf16Text::fromUtf8(expected.text).units);
        ASSERT_NE(at, std::u16string::npos) << expected.text;
        // Compares each unit of the stretch, so a range that ends one unit short fails as well:
        // "42" must be a number at both of its positions.
        for (auto i = at; i < at + utf16Length(expected.text); ++i)
            EXPECT_EQ(kindName(kinds[i]), kindName(expected.kind))
                << "in " << expected.text << "; the snippet shows " << describe(text, kinds);
    }
    // documentRanges keeps the grammar's list as it is.
    EXPECT_EQ(CodeHighlighter::documentRanges(text, grammarCase.language), *ranges);
}

TEST_P(GrammarTest, LineTokensCoverEachLineWithoutRepeatingAKind) {
    auto& grammarCase = GetParam();
    std::size_t start = 0;
    while (start < grammarCase.snippet.size()) {
        auto end = grammarCase.snippet.find('\n', start);
        // The last line may have no line feed, as in the regex row, and then runs to the end of
        // the snippet.
        if (end == std::string::npos)
            end = grammarCase.snippet.size();
        auto line = grammarCase.snippet.substr(start, end - start);
        auto tokens = CodeHighlighter::tokens(line, grammarCase.language);
        EXPECT_EQ(joined(tokens), line);
        // Neighbours of the same kind should have been merged into one token. Starting at 1 gives
        // each token compared a predecessor.
        for (std::size_t i = 1; i < tokens.size(); ++i)
            EXPECT_NE(tokens[i].kind, tokens[i - 1].kind) << line;
        for (auto& token : tokens)
            EXPECT_FALSE(token.text.empty()) << line;
        // Steps over the line feed. After a closing line feed start equals the snippet's size, so
        // the loop ends without testing an empty last line.
        start = end + 1;
    }
}

// The row's name becomes the end of the test's name, as in
// AllGrammars/GrammarTest.ClassifiesASnippetThroughItsGrammar/swift. GoogleTest needs these names
// to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllGrammars, GrammarTest, ::testing::ValuesIn(grammarCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No value says that no grammar gave an answer, which is different from an empty list, where a
// grammar ran and classified nothing.
TEST(CodeHighlighter, LanguagesWithoutGrammarHaveNoClassifiedRanges) {
    for (auto language : {SyntaxLanguage::dockerfile, SyntaxLanguage::yaml, SyntaxLanguage::markdown,
                          SyntaxLanguage::gitRebaseTodo, SyntaxLanguage::gitMessage, SyntaxLanguage::config,
                          SyntaxLanguage::generic})
        EXPECT_FALSE(CodeHighlighter::classifiedRanges(u"key: \"value\" # 42", language).has_value());
    // Empty text gives no value either, even for a language that has a grammar.
    EXPECT_FALSE(CodeHighlighter::classifiedRanges(u"", SyntaxLanguage::python).has_value());
}

// The first piece between dots that is not empty decides, and it must match as a whole.
// "repeat.while" is looked up as "repeat" and is a keyword, "constant.builtin" as "constant" and
// has no kind, and "keywords" does not match "keyword". A name made only of dots leaves no piece
// to look up.
TEST(CodeHighlighter, ClassifiesCaptureNamesByTheirFirstPiece) {
    struct Case {
        std::string name;
        std::optional<Kind> kind;
    };
    const std::vector<Case> cases = {
        {"keyword", Kind::keyword},
        {"keyword.function", Kind::keyword},
        {"boolean", Kind::keyword},
        {"conditional", Kind::keyword},
        {"exception", Kind::keyword},
        {"include", Kind::keyword},
        {"operator", Kind::keyword},
        {"repeat.while", Kind::keyword},
        {"string", Kind::string},
        {"string.special", Kind::string},
        {"text.title", Kind::string},
        {"comment.documentation", Kind::comment},
        {"number.float", Kind::number},
        {"float", Kind::number},
        {"integer", Kind::number},
        {".keyword", Kind::keyword}, // empty pieces are dropped
        {"constant.builtin", std::nullopt},
        {"function", std::nullopt},
        {"punctuation.bracket", std::nullopt},
        {"Keyword", std::nullopt}, // compared case-sensitively
        {"keywords", std::nullopt},
        {"", std::nullopt},
        {"...", std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(CodeHighlighter::kind(c.name), c.kind) << "'" << c.name << "'";
}

// An empty line still gives one token, with empty text, and not an empty list.
TEST(CodeHighlighter, WithoutLanguageALineIsOnePlainToken) {
    for (std::string line : {"", "let x = 1 // note"})
        EXPECT_EQ(CodeHighlighter::tokens(line, std::nullopt),
                  (std::vector<SyntaxToken>{{Kind::plain, line}}));
}

TEST(CodeHighlighter, FallsBackToTheLineHighlighter) {
    struct Case {
        std::string line;
        SyntaxLanguage language;
    };
    const std::vector<Case> cases = {
        {"name: \"corvanta\" # 42 items", SyntaxLanguage::yaml}, // no grammar
        {"", SyntaxLanguage::python},                            // nothing to parse
        {"return 42", SyntaxLanguage::html},                     // the grammar classifies nothing
    };
    for (auto& c : cases)
        EXPECT_EQ(CodeHighlighter::tokens(c.line, c.language),
                  SyntaxHighlighter::highlight(c.line, c.language))
            << c.line;
    // The whole-document path keeps the grammar's empty answer instead.
    EXPECT_EQ(CodeHighlighter::documentRanges(u"return 42", SyntaxLanguage::html),
              std::vector<ClassifiedRange>{});
    // Gives the html case above its meaning: the line highlighter does not return a single token
    // for this line, so equality with its result cannot come from one plain token.
    EXPECT_NE(SyntaxHighlighter::highlight("return 42", SyntaxLanguage::html).size(), 1u);
}

TEST(CodeHighlighter, AnInnerCaptureWinsOnItsOwnSpan) {
    // The interpolation inside the string is classified after the string itself.
    auto tokens = CodeHighlighter::tokens("\"hi #{1}\"", SyntaxLanguage::ruby);
    // The string covers units 0 to 8 and the number only unit 6, so the string is cut into 0 to 5
    // and 7 to 8 around it.
    std::vector<SyntaxToken> expected{{Kind::string, "\"hi #{"}, {Kind::number, "1"}, {Kind::string, "}\""}};
    EXPECT_EQ(tokens, expected);
}

TEST(CodeHighlighter, CountsRangesInUtf16CodeUnits) {
    // "é" is one UTF-16 unit (two UTF-8 bytes), the emoji two units (four bytes).
    std::string line = "x = 'é😀' + 12 # ok";
    auto ranges = CodeHighlighter::classifiedRanges(Utf16Text::fromUtf8(line).units, SyntaxLanguage::python);
    ASSERT_TRUE(ranges);
    // Looks for an exact match of start, length and kind anywhere in the list, since other ranges
    // may be present and their order does not matter here.
    auto has = [&](ClassifiedRange range) {
        return std::find(ranges->begin(), ranges->end(), range) != ranges->end();
    };
    // The string opens at 4 and takes two quotes, one unit for "é" and two for the emoji, which
    // makes 5. The number then starts at 12. Counted in UTF-8 bytes, the string would be 8 long
    // and the number would start at 15.
    EXPECT_TRUE(has({4, 5, Kind::string}));
    EXPECT_TRUE(has({12, 2, Kind::number}));
    EXPECT_TRUE(has({15, 4, Kind::comment}));

    // Line tokens also fill the gaps between the classified ranges with plain text.
    std::vector<SyntaxToken> expected{{Kind::plain, "x "},    {Kind::keyword, "="}, {Kind::plain, " "},
                                      {Kind::string, "'é😀'"}, {Kind::plain, " "},   {Kind::keyword, "+"},
                                      {Kind::plain, " "},     {Kind::number, "12"}, {Kind::plain, " "},
                                      {Kind::comment, "# ok"}};
    EXPECT_EQ(CodeHighlighter::tokens(line, SyntaxLanguage::python), expected);
}

TEST(CodeHighlighter, TokensOfInvalidUtf8GiveTheBytesBack) {
    // These two bytes occur in no valid UTF-8, so decoding to UTF-16 and encoding again would not
    // bring them back. The tokens must still carry the original bytes, and the number after them
    // must still be found at its place.
    std::string line = "x = '\xff\xfe' + 1";
    auto tokens = CodeHighlighter::tokens(line, SyntaxLanguage::python);
    EXPECT_EQ(joined(tokens), line);
    EXPECT_EQ(tokens.back(), (SyntaxToken{Kind::number, "1"}));
}

TEST(CodeHighlighter, LineByLineFallbackCountsEachLineBreakOnce) {
    // Second line starts after "é: 😀" (5 units) and its line feed.
    std::u16string text = u"é: 😀\n# note\n\nkey: 42";
    auto ranges = CodeHighlighter::documentRanges(text, SyntaxLanguage::yaml);
    auto kinds = paint(text.size(), ranges);
    // A line feed skipped or counted twice would shift these stretches. "# note" covers units 6 to
    // 11, the two line feeds take 12 and 13, and "42" starts at 19.
    EXPECT_EQ(describe(text, kinds), "comment[# note] number[42] ");
    // Plain stretches are left out of the list, because whatever no range covers is plain anyway.
    for (auto& range : ranges)
        EXPECT_NE(range.kind, Kind::plain);
    EXPECT_EQ(ranges.front().location, 6u);
    EXPECT_EQ(CodeHighlighter::documentRanges(u"", SyntaxLanguage::yaml), std::vector<ClassifiedRange>{});
}

TEST(CodeHighlighter, LineCacheKeepsOneEntryPerLanguageAndLineAndEmptiesAtItsLimit) {
    auto before = CodeHighlighter::cachedLineCount();
    // There must be room for at least one filler, since filler 0 is asked for again below and has
    // to be in the cache by then.
    ASSERT_LT(before, CodeHighlighter::lineCacheLimit);
    // Fill the cache up to its limit with lines nobody else asks for.
    std::size_t serial = 0;
    // The growing serial makes each line a new key, so each call in the loop adds exactly one
    // entry.
    auto uniqueLine = [&] { return "cache filler " + std::to_string(serial++) + " = \"x\""; };
    for (auto count = before; count < CodeHighlighter::lineCacheLimit; ++count)
        CodeHighlighter::tokens(uniqueLine(), SyntaxLanguage::generic);
    EXPECT_EQ(CodeHighlighter::cachedLineCount(), CodeHighlighter::lineCacheLimit);
    // A line asked for again is a hit and adds nothing.
    CodeHighlighter::tokens("cache filler 0 = \"x\"", SyntaxLanguage::generic);
    EXPECT_EQ(CodeHighlighter::cachedLineCount(), CodeHighlighter::lineCacheLimit);

    // The next new key empties the cache whole, then is stored.
    auto line = uniqueLine();
    auto tokens = CodeHighlighter::tokens(line, SyntaxLanguage::python);
    EXPECT_EQ(CodeHighlighter::cachedLineCount(), 1u);
    EXPECT_EQ(joined(tokens), line);
    // The same line with another language is another entry; with no language, none.
    CodeHighlighter::tokens(line, SyntaxLanguage::ruby);
    CodeHighlighter::tokens(line, std::nullopt);
    EXPECT_EQ(CodeHighlighter::cachedLineCount(), 2u);
    // This hit must return the tokens stored for python, not those stored for the same line in
    // ruby.
    EXPECT_EQ(CodeHighlighter::tokens(line, SyntaxLanguage::python), tokens);
    EXPECT_EQ(CodeHighlighter::cachedLineCount(), 2u);
}
