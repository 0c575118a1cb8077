/*
 * Checks how one line of text is cut into coloured tokens. A shared check runs each table row
 * through the highlighter, compares kinds and texts, and then joins the tokens to prove that no
 * character was lost or added. The tables follow the separate ways of reading a line: general
 * code, generic text, Markdown, commit messages and rebase lists. They differ in details such as
 * whether neighbouring tokens of one kind are merged and what an empty line yields.
 */
#include "CorvantaDomain/Text/SyntaxHighlighter.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

using K = SyntaxToken::Kind;
using L = SyntaxLanguage;
using Tokens = std::vector<SyntaxToken>;

// Makes a mismatch readable in the test output.
std::string describe(const Tokens& tokens) {
    // Indexed by the numeric value of the kind, so the names must keep the order of the enum, and
    // a new kind needs a name here or the lookup runs past the end.
    static const char* names[] = {"keyword", "string", "comment", "number", "plain"};
    std::string out;
    for (auto& t : tokens)
        out += std::string(names[static_cast<int>(t.kind)]) + "[" + t.text + "] ";
    return out;
}

std::string joined(const Tokens& tokens) {
    std::string out;
    for (auto& t : tokens)
        out += t.text;
    return out;
}

struct Case {
    const char* line;
    SyntaxLanguage language;
    Tokens tokens;
};

void check(const std::vector<Case>& cases) {
    for (auto& c : cases) {
        auto tokens = SyntaxHighlighter::highlight(c.line, c.language);
        EXPECT_EQ(tokens, c.tokens) << c.line << "\n got: " << describe(tokens);
        // Holds apart from the expected tokens: the highlighter may only split the line, so even
        // its white space and broken strings must come back unchanged.
        EXPECT_EQ(joined(tokens), c.line);
    }
}

// A word is looked up whole, so "format" is not coloured for a keyword inside it, and a digit
// within a word starts no number. Numbers take digits, underscores and a point but no letters,
// which splits "0x1F" into "0" and "x1F". An unclosed string runs to the end of the line, even
// when its last character is a backslash with nothing left to escape.
TEST(SyntaxHighlighter, GeneralTokenizer) {
    check({
        {"", L::swift, {}},
        {"let s = \"a // b\" // note",
         L::swift,
         {{K::keyword, "let"},
          {K::plain, " s = "},
          {K::string, "\"a // b\""},
          {K::plain, " "},
          {K::comment, "// note"}}},
        {"echo a#b", L::shell, {{K::keyword, "echo"}, {K::plain, " a"}, {K::comment, "#b"}}},
        {"x = \"open", L::python, {{K::plain, "x = "}, {K::string, "\"open"}}},
        {"x = 'a\\'b' + 'c\\",
         L::python,
         {{K::plain, "x = "}, {K::string, "'a\\'b'"}, {K::plain, " + "}, {K::string, "'c\\"}}},
        {"\"a\"'b'", L::swift, {{K::string, "\"a\"'b'"}}}, // adjacent strings merge
        {"x1 + 0x1F", L::swift, {{K::plain, "x1 + "}, {K::number, "0"}, {K::plain, "x1F"}}},
        {"1_000.5 1.5e3",
         L::rust,
         {{K::number, "1_000.5"}, {K::plain, " "}, {K::number, "1.5"}, {K::plain, "e3"}}},
        {"format(in)", L::swift, {{K::plain, "format("}, {K::keyword, "in"}, {K::plain, ")"}}},
        {"if block_given?", L::ruby, {{K::keyword, "if"}, {K::plain, " "}, {K::keyword, "block_given?"}}},
        {"None none", L::python, {{K::keyword, "None"}, {K::plain, " none"}}},
        {"// a comment", L::css, {{K::comment, "// a comment"}}},
        {"FROM ubuntu", L::dockerfile, {{K::keyword, "FROM"}, {K::plain, " ubuntu"}}},
        {"{\"a\": null}",
         L::json,
         {{K::plain, "{"}, {K::string, "\"a\""}, {K::plain, ": "}, {K::keyword, "null"}, {K::plain, "}"}}},
        {"# not a comment", L::json, {{K::plain, "# not a comment"}}},
        // Numbers and letters of every script count.
        {"x = \u0663\u0664", L::python, {{K::plain, "x = "}, {K::number, "\u0663\u0664"}}},
        {"\u00E9t\u00E92 if", L::python, {{K::plain, "\u00E9t\u00E92 "}, {K::keyword, "if"}}},
        // A quote carrying a combining mark is not a quote.
        {"a \"\u0301b", L::swift, {{K::plain, "a \"\u0301b"}}},
        {"/\u0301/ x", L::swift, {{K::plain, "/\u0301/ x"}}},
        {"_1 a_1", L::swift, {{K::plain, "_1 a_1"}}},
    });
}

// Without a known language a comment is recognised only at the start of the line, after
// indentation, and then takes the whole line; "a # b" stays plain. Strings and numbers are still
// coloured, but "if" is not, as this language has no keywords.
TEST(SyntaxHighlighter, GenericText) {
    check({
        {"", L::generic, {}},
        {"  -- sql comment", L::generic, {{K::comment, "  -- sql comment"}}},
        {"\t; ini", L::generic, {{K::comment, "\t; ini"}}},
        {"% tex", L::generic, {{K::comment, "% tex"}}},
        {"// c", L::generic, {{K::comment, "// c"}}},
        {"if x = 'y' 42",
         L::generic,
         {{K::plain, "if x = "}, {K::string, "'y'"}, {K::plain, " "}, {K::number, "42"}}},
        {"a # b", L::generic, {{K::plain, "a # b"}}},
    });
}

// A heading takes the keyword kind for its whole line, indentation included, though the Markdown
// keyword table is empty. Code keeps its backticks, and an unclosed one runs to the end of the
// line.
TEST(SyntaxHighlighter, Markdown) {
    check({
        {"", L::markdown, {}},
        {"  ## Title", L::markdown, {{K::keyword, "  ## Title"}}},
        {"use `git` now", L::markdown, {{K::plain, "use "}, {K::string, "`git`"}, {K::plain, " now"}}},
        {"`a``b`", L::markdown, {{K::string, "`a`"}, {K::string, "`b`"}}}, // not merged
        {"text `open", L::markdown, {{K::plain, "text "}, {K::string, "`open"}}},
        {"a `\u0301 b", L::markdown, {{K::plain, "a `\u0301 b"}}},
    });
}

// The line is one token, either comment or plain, so quotes and numbers in a message are not
// coloured. An empty line gives one empty token here, while the general reading gives none.
TEST(SyntaxHighlighter, CommitMessages) {
    check({
        {"", L::gitMessage, {{K::plain, ""}}},
        {"  # Please enter", L::gitMessage, {{K::comment, "  # Please enter"}}},
        {"Fix \"it\" 42", L::gitMessage, {{K::plain, "Fix \"it\" 42"}}},
    });
}

// The first word is a keyword if it is a known command, matched by case, and the second is
// coloured as a number if it looks like a commit hash. That takes at least four hexadecimal
// digits: "cafe" qualifies and "caf" does not. The hash is coloured even after an unknown command
// such as "frob". Full-width forms of the letters and digits count as hexadecimal.
TEST(SyntaxHighlighter, RebaseTodoLists) {
    check({
        {"", L::gitRebaseTodo, {{K::plain, ""}}},
        {"   ", L::gitRebaseTodo, {{K::plain, "   "}}},
        {"  # Commands:", L::gitRebaseTodo, {{K::comment, "  # Commands:"}}},
        {"pick abc1234 Fix the parser",
         L::gitRebaseTodo,
         {{K::keyword, "pick"}, {K::plain, " "}, {K::number, "abc1234"}, {K::plain, " Fix the parser"}}},
        {"exec make test", L::gitRebaseTodo, {{K::keyword, "exec"}, {K::plain, " make test"}}},
        {"drop cafe", L::gitRebaseTodo, {{K::keyword, "drop"}, {K::plain, " "}, {K::number, "cafe"}}},
        {"d caf", L::gitRebaseTodo, {{K::keyword, "d"}, {K::plain, " caf"}}},
        {"frob  deadbeef x",
         L::gitRebaseTodo,
         {{K::plain, "frob  "}, {K::number, "deadbeef"}, {K::plain, " x"}}},
        {"\tf \uFF41\uFF42\uFF43\uFF11",
         L::gitRebaseTodo,
         {{K::plain, "\t"}, {K::keyword, "f"}, {K::plain, " "}, {K::number, "\uFF41\uFF42\uFF43\uFF11"}}},
        // Other scripts' digits are numbers, but not hexadecimal digits.
        {"pick \u0661\u0662\u0663\u0664",
         L::gitRebaseTodo,
         {{K::keyword, "pick"}, {K::plain, " \u0661\u0662\u0663\u0664"}}},
        {"pick", L::gitRebaseTodo, {{K::keyword, "pick"}}},
        {"Pick abcd", L::gitRebaseTodo, {{K::plain, "Pick "}, {K::number, "abcd"}}},
    });
}

// Only direct neighbours join: the string between them keeps "ab" and "d" apart although both are
// plain.
TEST(SyntaxHighlighter, MergeJoinsRunsOfOneKind) {
    Tokens tokens{{K::plain, "a"}, {K::plain, "b"}, {K::string, "'c'"}, {K::plain, "d"}};
    EXPECT_EQ(SyntaxHighlighter::merge(tokens),
              (Tokens{{K::plain, "ab"}, {K::string, "'c'"}, {K::plain, "d"}}));
}

} // namespace
