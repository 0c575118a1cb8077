#pragma once

// Highlighting of source code with the tree-sitter grammars linked into the application and each
// grammar's highlights query. Sixteen languages have a grammar; the others, and any text the grammar
// path classifies nothing in, fall back to the domain's line highlighter. Highlighting never fails.
//
// Two entry points: `tokens` for one line (the diff view, code blocks in Markdown), cached per language
// and line; `documentRanges` for a whole text (the editor), parsed afresh on every call.

#include "CorvantaDomain/Text/SyntaxLanguage.h"
#include "CorvantaDomain/Text/SyntaxToken.h"
#include "CorvantaUI/Highlighting/ClassifiedRange.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace corvanta::CodeHighlighter {

// The per-line cache is emptied whole when an insertion finds this many entries.
inline constexpr std::size_t lineCacheLimit = 8192;

// The tokens of one line (UTF-8, without line break), covering it in order, adjacent runs of the same
// kind merged. With no language the whole line is one plain token and the cache is not touched.
std::vector<SyntaxToken> tokens(std::string_view line, std::optional<SyntaxLanguage> language);

// Classified ranges over a whole text (UTF-16): the grammar's ranges when the language has a grammar and
// the parse succeeds (possibly none at all), else the line highlighter's, line by line.
std::vector<ClassifiedRange> documentRanges(std::u16string_view text, SyntaxLanguage language);

// The grammar's classified ranges, in the order the query yields them: neither sorted nor de-duplicated,
// nested and overlapping captures included, so a consumer lets a later range win where they overlap.
// None for an empty text, a language without grammar or a failed parse; empty when nothing classified.
std::optional<std::vector<ClassifiedRange>> classifiedRanges(std::u16string_view text,
                                                             SyntaxLanguage language);

// The token kind of a highlights-query capture name ("keyword.function" is a keyword); none for captures
// that are not coloured (functions, types, punctuation …).
std::optional<SyntaxToken::Kind> kind(std::string_view captureName);

// The number of entries in the per-line cache, for tests and benchmarks.
std::size_t cachedLineCount();

} // namespace corvanta::CodeHighlighter
