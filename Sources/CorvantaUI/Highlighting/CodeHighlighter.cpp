/*
 * Gives highlighting in two forms, tokens for a single line and ranges for a whole text, both
 * trying the grammar first and the line highlighter second. A single line is converted to UTF-16,
 * classified, painted unit by unit and cut back into UTF-8 pieces, and the result is kept in a
 * process-wide cache behind a mutex. Whole texts are not cached. The forms differ when a grammar
 * parses but classifies nothing: a line then goes to the line highlighter, while a document keeps
 * the empty result.
 */
#include "CorvantaUI/Highlighting/CodeHighlighter.h"

#include "CorvantaDomain/Text/SyntaxHighlighter.h"
#include "CorvantaUI/Highlighting/Utf16Text.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvanta::CodeHighlighter {

namespace {

using Kind = SyntaxToken::Kind;

// The language's case name, the first part of a cache key.
std::string_view caseName(SyntaxLanguage language) {
    // These names only need to differ from each other and contain no zero byte, because they
    // separate the languages within the cache. There is no default case, so compilers that check
    // switches can point out a newly added language.
    switch (language) {
    case SyntaxLanguage::swift:
        return "swift";
    case SyntaxLanguage::ruby:
        return "ruby";
    case SyntaxLanguage::shell:
        return "shell";
    case SyntaxLanguage::python:
        return "python";
    case SyntaxLanguage::json:
        return "json";
    case SyntaxLanguage::typescript:
        return "typescript";
    case SyntaxLanguage::dockerfile:
        return "dockerfile";
    case SyntaxLanguage::yaml:
        return "yaml";
    case SyntaxLanguage::markdown:
        return "markdown";
    case SyntaxLanguage::gitRebaseTodo:
        return "gitRebaseTodo";
    case SyntaxLanguage::gitMessage:
        return "gitMessage";
    case SyntaxLanguage::cSource:
        return "cSource";
    case SyntaxLanguage::cpp:
        return "cpp";
    case SyntaxLanguage::golang:
        return "golang";
    case SyntaxLanguage::rust:
        return "rust";
    case SyntaxLanguage::java:
        return "java";
    case SyntaxLanguage::php:
        return "php";
    case SyntaxLanguage::html:
        return "html";
    case SyntaxLanguage::css:
        return "css";
    case SyntaxLanguage::regex:
        return "regex";
    case SyntaxLanguage::erb:
        return "erb";
    case SyntaxLanguage::config:
        return "config";
    case SyntaxLanguage::generic:
        return "generic";
    }
    return "generic";
}

// The mutex guards entries, and every access to the map must hold it.
struct LineCache {
    std::mutex lock;
    std::unordered_map<std::string, std::vector<SyntaxToken>> entries;
};

LineCache& lineCache() {
    static LineCache cache;
    return cache;
}

// The uncached work behind `tokens`: the grammar's ranges painted over the line, later ranges over
// earlier ones, then cut into runs of one kind.
std::vector<SyntaxToken> parsedTokens(std::string_view line, SyntaxLanguage language) {
    auto text = Utf16Text::fromUtf8(line);
    auto ranges = classifiedRanges(text.units, language);
    // An empty line also ends up here, as the grammar path gives no result for empty text.
    if (!ranges || ranges->empty())
        return SyntaxHighlighter::highlight(line, language);
    auto count = text.units.size();
    // One kind per UTF-16 unit, so overlapping ranges need no sorting: each range overwrites what
    // earlier ones painted. If 0 to 10 is string and a later range makes 4 to 6 keyword, the runs
    // are string, keyword, string.
    std::vector<Kind> kinds(count, Kind::plain);
    for (auto& range : *ranges) {
        auto end = std::min(count, range.location + range.length);
        for (auto i = range.location; i < end; ++i)
            kinds[i] = range.kind;
    }
    std::vector<SyntaxToken> result;
    std::size_t start = 0;
    // Each pass takes the longest stretch of equal kinds beginning at start. End is at least start
    // + 1, so the loop always advances.
    while (start < count) {
        auto end = start + 1;
        while (end < count && kinds[end] == kinds[start])
            ++end;
        // The offsets map a UTF-16 index to a byte of the original line. The index can equal
        // count, so the table needs an entry for the end of the text.
        auto from = text.byteOffsets[start];
        auto to = text.byteOffsets[end];
        // A run can only be empty in bytes when it would split a surrogate pair; its kind goes with the
        // character's other half.
        if (to > from) {
            // When an empty run between two runs was skipped, both sides can have the same kind
            // and are joined here.
            if (!result.empty() && result.back().kind == kinds[start])
                result.back().text.append(line.substr(from, to - from));
            else
                result.push_back({kinds[start], std::string(line.substr(from, to - from))});
        }
        start = end;
    }
    return result;
}

} // namespace

std::vector<SyntaxToken> tokens(std::string_view line, std::optional<SyntaxLanguage> language) {
    if (!language)
        return {{Kind::plain, std::string(line)}};
    std::string key;
    // Sixteen spare bytes cover the longest name, "gitRebaseTodo" with 13, and the separator.
    key.reserve(line.size() + 16);
    key.append(caseName(*language));
    // The zero byte marks where the name ends, so a name and a line cannot run together into the
    // key of another pair.
    key.push_back('\0');
    key.append(line);
    auto& cache = lineCache();
    {
        std::lock_guard guard(cache.lock);
        if (auto found = cache.entries.find(key); found != cache.entries.end())
            return found->second;
    }
    // Parsing happens without the lock, so a slow line does not hold up other threads. Two threads
    // may both parse the same line; insert_or_assign then simply stores the later result.
    auto result = parsedTokens(line, *language);
    std::lock_guard guard(cache.lock);
    // With 8192 entries present the map is emptied first and holds one entry after the insertion.
    // Results already handed out are copies and are unaffected.
    if (cache.entries.size() >= lineCacheLimit)
        cache.entries = {};
    cache.entries.insert_or_assign(std::move(key), result);
    return result;
}

std::vector<ClassifiedRange> documentRanges(std::u16string_view text, SyntaxLanguage language) {
    if (auto ranges = classifiedRanges(text, language))
        return std::move(*ranges);
    // Fallback: each line is highlighted alone and its tokens are turned back into positions in
    // the whole text. For "ab\ncd" the second line begins at offset 3, so a token one unit into it
    // gets location 4.
    std::vector<ClassifiedRange> result;
    std::size_t offset = 0;
    std::size_t lineStart = 0;
    while (true) {
        auto lineEnd = text.find(u'\n', lineStart);
        auto last = lineEnd == std::u16string_view::npos;
        auto line = text.substr(lineStart, last ? std::u16string_view::npos : lineEnd - lineStart);
        auto position = offset;
        for (auto& token : SyntaxHighlighter::highlight(utf8FromUtf16(line), language)) {
            // Tokens hold UTF-8, so their length is measured again in UTF-16 units. Plain tokens
            // yield no range but still move the position; skipping that would shift every later
            // range on the line.
            auto length = utf16Length(token.text);
            if (token.kind != Kind::plain)
                result.push_back({position, length, token.kind});
            position += length;
        }
        // The test comes after the line is handled, so the text behind the last line feed is
        // covered too, even when it is empty.
        if (last)
            break;
        offset += line.size() + 1;
        lineStart = lineEnd + 1;
    }
    return result;
}

std::optional<SyntaxToken::Kind> kind(std::string_view captureName) {
    std::string_view piece;
    std::size_t start = 0;
    // Finds the first non-empty part between dots: "string.special" gives "string", and ".comment"
    // gives "comment" because the empty part before the dot is skipped.
    while (start <= captureName.size()) {
        auto end = captureName.find('.', start);
        if (end == std::string_view::npos)
            end = captureName.size();
        if (end > start) {
            piece = captureName.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    // Reached with an empty piece only when the name is empty or made of dots, which matches
    // nothing below.
    if (piece.empty())
        piece = captureName;
    for (auto word : {"boolean", "conditional", "exception", "include", "keyword", "operator", "repeat"})
        if (piece == word)
            return Kind::keyword;
    if (piece == "string" || piece == "text")
        return Kind::string;
    if (piece == "comment")
        return Kind::comment;
    if (piece == "float" || piece == "integer" || piece == "number")
        return Kind::number;
    return std::nullopt;
}

std::size_t cachedLineCount() {
    auto& cache = lineCache();
    std::lock_guard guard(cache.lock);
    return cache.entries.size();
}

} // namespace corvanta::CodeHighlighter
