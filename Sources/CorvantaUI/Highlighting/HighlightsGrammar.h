#pragma once

// The grammars linked into the application, each with its compiled highlights query, shared by the
// one-off parses of `CodeHighlighter` and the kept parse of `DocumentSyntax`.

#include "CorvantaDomain/Text/SyntaxLanguage.h"
#include "CorvantaDomain/Text/SyntaxToken.h"
#include "CorvantaUI/Highlighting/ClassifiedRange.h"

#include <TreeSitterGrammars.h>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::CodeHighlighter {

struct QueryDeleter {
    void operator()(TSQuery* query) const { ts_query_delete(query); }
};
struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
struct CursorDeleter {
    void operator()(TSQueryCursor* cursor) const { ts_query_cursor_delete(cursor); }
};

// A grammar paired with its compiled highlights query, and the kind each of the query's captures
// classifies as, worked out once rather than for every capture of every parse.
struct LanguageConfiguration {
    const TSLanguage* language = nullptr;
    std::string name;
    std::unique_ptr<TSQuery, QueryDeleter> highlights;
    std::vector<std::optional<SyntaxToken::Kind>> captureKinds;
};

// The language's configuration, the table built in full on first use; none for a language without a
// grammar or whose query did not compile.
const LanguageConfiguration* languageConfiguration(SyntaxLanguage language);

// The text the parser reads: UTF-16 in the machine's byte order, so byte offsets are twice the
// code-unit offsets.
inline constexpr std::uint32_t bytesPerUnit = sizeof(char16_t);
inline constexpr TSInputEncoding nativeUtf16 =
    std::endian::native == std::endian::little ? TSInputEncodingUTF16LE : TSInputEncodingUTF16BE;

// Appends the classified captures of the highlights query over the tree, in the order the query yields
// them; with a byte range, only those of matches that overlap it (captures may reach past it).
void appendRanges(const LanguageConfiguration& configuration, TSNode root, TSQueryCursor& cursor,
                  std::optional<std::pair<std::uint32_t, std::uint32_t>> bytes,
                  std::vector<ClassifiedRange>& ranges);

} // namespace corvanta::CodeHighlighter
