#pragma once

// The line-based highlighter: cuts one line, knowing nothing of the lines around it, into keyword,
// string, comment, number and plain runs. The tokens of a line, joined, give the line back exactly.

#include "CorvantaDomain/Text/SyntaxLanguage.h"
#include "CorvantaDomain/Text/SyntaxToken.h"

#include <string_view>
#include <vector>

namespace corvanta::SyntaxHighlighter {

// Dispatches by language: Markdown, rebase to-do lists, commit messages and generic text have rules of
// their own, every other language goes to the general tokenizer.
std::vector<SyntaxToken> highlight(std::string_view line, SyntaxLanguage language);

// Comments by the language's line-comment prefix, quoted strings, numbers and keywords.
std::vector<SyntaxToken> generalTokens(std::string_view line, SyntaxLanguage language);
// Text of no known language: a line that begins with a usual comment mark is a comment; else strings
// and numbers only.
std::vector<SyntaxToken> genericTokens(std::string_view line);
// A line of a git rebase to-do list: command, commit and the rest.
std::vector<SyntaxToken> rebaseTokens(std::string_view line);
// A line of a commit message: comment lines and plain text.
std::vector<SyntaxToken> messageTokens(std::string_view line);

// Joins adjacent tokens of the same kind.
std::vector<SyntaxToken> merge(const std::vector<SyntaxToken>& tokens);

} // namespace corvanta::SyntaxHighlighter
