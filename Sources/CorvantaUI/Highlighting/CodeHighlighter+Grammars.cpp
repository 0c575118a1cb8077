/*
 * Builds a table of compiled highlights queries, one per usable grammar, and runs them over parsed
 * UTF-16 text to produce classified ranges. The table is made on first use and not changed
 * afterwards, so pointers into it stay valid for the life of the process. classifiedRanges parses
 * a whole text once and throws the tree away, while appendRanges works on a tree and cursor the
 * caller owns, so the same query code also serves a tree that is kept and edited. Positions are
 * bytes inside the parser and UTF-16 units outside it.
 */
#include "CorvantaUI/Highlighting/CodeHighlighter.h"
#include "CorvantaUI/Highlighting/HighlightsGrammar.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace corvanta::CodeHighlighter {

namespace {

using Kind = SyntaxToken::Kind;

// Compiles the grammar's highlights query, found by the configuration name among the queries built into
// the application. None when there is no query or it does not compile for this grammar.
std::optional<LanguageConfiguration> configuration(const TSLanguage* language, std::string_view name) {
    auto pieces = treesitter::highlightsQueries(name);
    if (pieces.empty())
        return std::nullopt;
    std::string source;
    for (auto piece : pieces) {
        source.append(piece);
        // The line break keeps the last line of one piece from running into the next, which
        // matters when that line is a comment.
        source.push_back('\n');
    }
    std::uint32_t errorOffset = 0;
    TSQueryError error = TSQueryErrorNone;
    auto* query = ts_query_new(language, source.data(), static_cast<std::uint32_t>(source.size()),
                               &errorOffset, &error);
    if (!query)
        return std::nullopt;
    // From here the result owns the query and frees it on every way out.
    LanguageConfiguration result{language, std::string(name), {query, {}}, {}};
    auto captures = ts_query_capture_count(query);
    result.captureKinds.reserve(captures);
    for (std::uint32_t id = 0; id < captures; ++id) {
        std::uint32_t length = 0;
        auto* captureName = ts_query_capture_name_for_id(query, id, &length);
        // The position in captureKinds is the capture id, so a lookup during matching is a plain
        // index. Names without a colour still take a slot, as an empty optional, to keep the ids
        // aligned.
        result.captureKinds.push_back(kind(std::string_view(captureName, length)));
    }
    // Captures that colour nothing need not be recorded at all.
    for (std::uint32_t id = 0; id < captures; ++id) {
        if (result.captureKinds[id])
            continue;
        std::uint32_t length = 0;
        auto* captureName = ts_query_capture_name_for_id(query, id, &length);
        // Disabling changes the query for good, so it is done here, before the query is shared.
        // The ids of the other captures do not shift, and captureKinds stays valid.
        ts_query_disable_capture(query, captureName, length);
    }
    return result;
}

using ConfigurationTable = std::map<SyntaxLanguage, LanguageConfiguration>;

// Every grammar's configuration, built in full on first use; a grammar whose query fails to compile is
// left out and its language highlighted line by line.
const ConfigurationTable& configurations() {
    // Initialisation of a function-local static runs once even when several threads arrive
    // together; the others wait for the finished table.
    static const ConfigurationTable table = [] {
        struct Grammar {
            SyntaxLanguage language;
            const TSLanguage* (*handle)();
            std::string_view name;
        };
        const Grammar grammars[] = {
            {SyntaxLanguage::swift, tree_sitter_swift, "Swift"},
            {SyntaxLanguage::ruby, tree_sitter_ruby, "Ruby"},
            {SyntaxLanguage::shell, tree_sitter_bash, "Bash"},
            {SyntaxLanguage::python, tree_sitter_python, "Python"},
            {SyntaxLanguage::json, tree_sitter_json, "JSON"},
            {SyntaxLanguage::typescript, tree_sitter_typescript, "TypeScript"},
            {SyntaxLanguage::cSource, tree_sitter_c, "C"},
            {SyntaxLanguage::cpp, tree_sitter_cpp, "CPP"},
            {SyntaxLanguage::golang, tree_sitter_go, "Go"},
            {SyntaxLanguage::rust, tree_sitter_rust, "Rust"},
            {SyntaxLanguage::java, tree_sitter_java, "Java"},
            {SyntaxLanguage::php, tree_sitter_php, "PHP"},
            {SyntaxLanguage::html, tree_sitter_html, "HTML"},
            {SyntaxLanguage::css, tree_sitter_css, "CSS"},
            {SyntaxLanguage::regex, tree_sitter_regex, "Regex"},
            {SyntaxLanguage::erb, tree_sitter_embedded_template, "EmbeddedTemplate"},
        };
        ConfigurationTable built;
        // A failed grammar adds no entry, and languageConfiguration then returns null for its
        // language just as for a language not listed above.
        for (auto& grammar : grammars)
            if (auto made = configuration(grammar.handle(), grammar.name))
                built.emplace(grammar.language, std::move(*made));
        return built;
    }();
    return table;
}

} // namespace

// The pointer refers to an entry of the static table: callers may keep it but do not own it.
const LanguageConfiguration* languageConfiguration(SyntaxLanguage language) {
    auto& table = configurations();
    auto found = table.find(language);
    if (found == table.end() || !found->second.highlights)
        return nullptr;
    return &found->second;
}

// Adds to ranges without clearing it, in the order the matches arrive. The root's tree must stay
// alive throughout the call, and the cursor must not be in use elsewhere, since its range and
// progress are overwritten.
void appendRanges(const LanguageConfiguration& configuration, TSNode root, TSQueryCursor& cursor,
                  std::optional<std::pair<std::uint32_t, std::uint32_t>> bytes,
                  std::vector<ClassifiedRange>& ranges) {
    // A cursor keeps its byte range from one run to the next, so the full range is set explicitly
    // when no limit is given; otherwise a reused cursor would still apply the previous one. This
    // has to come before the query is started.
    if (bytes)
        ts_query_cursor_set_byte_range(&cursor, bytes->first, bytes->second);
    else
        ts_query_cursor_set_byte_range(&cursor, 0, std::numeric_limits<std::uint32_t>::max());
    ts_query_cursor_exec(&cursor, configuration.highlights.get(), root);
    TSQueryMatch match;
    while (ts_query_cursor_next_match(&cursor, &match)) {
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            auto& capture = match.captures[i];
            auto kind = configuration.captureKinds[capture.index];
            if (!kind)
                continue;
            // Node positions are byte offsets into UTF-16 text. At two bytes per unit, a node from
            // byte 6 to byte 14 becomes location 3, length 4.
            auto start = ts_node_start_byte(capture.node) / bytesPerUnit;
            auto end = ts_node_end_byte(capture.node) / bytesPerUnit;
            ranges.push_back({start, end - start, *kind});
        }
    }
}

std::optional<std::vector<ClassifiedRange>> classifiedRanges(std::u16string_view text,
                                                             SyntaxLanguage language) {
    // The parser counts bytes in 32 bits; a text past that is highlighted line by line.
    if (text.empty() || text.size() > std::numeric_limits<std::uint32_t>::max() / bytesPerUnit)
        return std::nullopt;
    const auto* configuration = languageConfiguration(language);
    if (!configuration)
        return std::nullopt;

    std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    // Refused when the grammar was generated for a parser interface that this library does not
    // support.
    if (!ts_parser_set_language(parser.get(), configuration->language))
        return std::nullopt;
    // The length is passed in bytes, not units; the size check at the top keeps the product within
    // 32 bits. Passing no old tree makes this a full parse.
    std::unique_ptr<TSTree, TreeDeleter> tree(
        ts_parser_parse_string_encoding(parser.get(), nullptr, reinterpret_cast<const char*>(text.data()),
                                        static_cast<std::uint32_t>(text.size() * bytesPerUnit), nativeUtf16));
    if (!tree)
        return std::nullopt;

    std::unique_ptr<TSQueryCursor, CursorDeleter> cursor(ts_query_cursor_new());
    std::vector<ClassifiedRange> ranges;
    appendRanges(*configuration, ts_tree_root_node(tree.get()), *cursor, std::nullopt, ranges);
    return ranges;
}

} // namespace corvanta::CodeHighlighter
