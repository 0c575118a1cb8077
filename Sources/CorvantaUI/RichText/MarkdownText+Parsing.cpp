/*
 * Breaks Markdown into a flat list of typed blocks. proseBlocks takes off any front matter first,
 * then has cmark parse the rest and maps its top-level nodes one after another. Nodes without a
 * block kind of their own are written back to Markdown, reflowed and merged into text blocks, so
 * their inline markup is still source at the end. The helpers work on views and step by whole code
 * points, as the white space they look for can be several bytes long.
 */
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Utf8.h"
#include "CorvantaUI/RichText/CommonMarkWriter.h"
#include "CorvantaUI/RichText/MarkdownDocument.h"
#include "CorvantaUI/RichText/MarkdownText.h"

#include <unicode/uchar.h>

namespace corvanta {

namespace {

using Block = MarkdownText::ProseBlock;

// Tab and the Unicode space separators, the no-break space among them. Line breaks do not count.
bool isHorizontalSpace(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// The length in bytes of the code point at the start of the text (1 for an invalid byte).
std::size_t codePointLength(std::string_view text) {
    // Reads the first byte, so the text must not be empty. The result is cut to what is left, so a
    // character broken off at the end does not lead past it.
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(length, text.size());
}

// The text must not be empty.
char32_t codePointAt(std::string_view text) {
    return unicode::firstCodePoint(text.substr(0, codePointLength(text)));
}

// Trimmed of horizontal white space (space separators and tab).
std::string_view trimmedSpace(std::string_view text) {
    while (!text.empty() && isHorizontalSpace(codePointAt(text)))
        text.remove_prefix(codePointLength(text));
    while (!text.empty()) {
        // Steps back over continuation bytes to the first byte of the last character, so that it
        // is tested and removed as a whole.
        auto start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if (!isHorizontalSpace(codePointAt(text.substr(start))))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// The result is a view into the text, so it must not outlive it.
std::string_view leadingSpace(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && isHorizontalSpace(codePointAt(text.substr(end))))
        end += codePointLength(text.substr(end));
    return text.substr(0, end);
}

// A text shorter than the prefix gives false, as substr stops at its end.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Gives at least one line, and an empty last one after a final "\n". joinLines undoes it exactly.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            result.push_back(text.substr(start));
            return result;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string joinLines(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += parts[i];
    }
    return out;
}

// Leaves spaces and tabs alone, because the indentation of the first code line matters.
std::string trimmedLineBreaks(std::string_view text) {
    auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    while (!text.empty() && isBreak(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBreak(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

// Reads simple "key: value" lines between two "---" lines at the very top. As "---" is also a
// Markdown rule, one line that does not fit makes the whole text count as plain Markdown. A blank
// line between the marks is such a line.
std::optional<MarkdownText::FrontMatter> MarkdownText::frontMatter(std::string_view text) {
    auto all = lines(text);
    if (all.empty() || all[0] != "---")
        return std::nullopt;
    std::size_t close = 1;
    while (close < all.size() && all[close] != "---")
        ++close;
    if (close >= all.size())
        return std::nullopt;
    FrontMatter result;
    for (std::size_t i = 1; i < close; ++i) {
        auto line = all[i];
        // Indented lines and "- " items belong to the field before them and are joined with
        // spaces: "tags:" followed by "- a" and "- b" gives the value "- a - b". Before the first
        // field there is nothing to add to, so the line must pass as a field itself.
        bool continuation = !line.empty() && (isHorizontalSpace(codePointAt(line)) || startsWith(line, "- "));
        if (continuation && !result.fields.empty()) {
            auto& value = result.fields.back().second;
            auto addition = trimmedSpace(line);
            value = value.empty() ? std::string(addition) : value + " " + std::string(addition);
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return std::nullopt;
        auto key = line.substr(0, colon);
        // White space in a key points to a sentence rather than a field: "See this: x" is refused.
        for (std::size_t at = 0; at < key.size(); at += codePointLength(key.substr(at)))
            if (unicode::isWhiteSpace(codePointAt(key.substr(at))))
                return std::nullopt;
        result.fields.emplace_back(std::string(key), unquoted(trimmedSpace(line.substr(colon + 1))));
    }
    // Two "---" lines with nothing between them are not front matter.
    if (result.fields.empty())
        return std::nullopt;
    // When the closing mark is the last line, the range is empty and so is the body.
    std::vector<std::string> body(all.begin() + static_cast<std::ptrdiff_t>(close) + 1, all.end());
    result.body = joinLines(body);
    return result;
}

// Takes off one pair of equal quotes. The size test keeps a lone quote from counting as both ends,
// and escapes inside are left as written.
std::string MarkdownText::unquoted(std::string_view text) {
    if (text.size() >= 2 &&
        ((text.front() == '"' && text.back() == '"') || (text.front() == '\'' && text.back() == '\'')))
        return std::string(text.substr(1, text.size() - 2));
    return std::string(text);
}

std::optional<SyntaxLanguage> MarkdownText::syntaxLanguage(std::string_view info) {
    // Case and surrounding space are evened out first, so " Swift" is found as "swift". An empty
    // or unknown name gives nothing.
    auto name = unicode::lowercased(trimmedSpace(info));
    static const std::vector<std::pair<std::vector<std::string_view>, SyntaxLanguage>> table = {
        {{"swift"}, SyntaxLanguage::swift},
        {{"rb", "ruby"}, SyntaxLanguage::ruby},
        {{"bash", "sh", "shell", "zsh"}, SyntaxLanguage::shell},
        {{"py", "python"}, SyntaxLanguage::python},
        {{"json"}, SyntaxLanguage::json},
        {{"dockerfile"}, SyntaxLanguage::dockerfile},
        {{"ts", "tsx", "typescript"}, SyntaxLanguage::typescript},
        {{"yaml", "yml"}, SyntaxLanguage::yaml},
        {{"markdown", "md"}, SyntaxLanguage::markdown},
    };
    for (auto& [names, language] : table)
        for (auto candidate : names)
            if (name == candidate)
                return language;
    return std::nullopt;
}

// Turns a quote's leading alert marker into a bold title: "[!NOTE]" with "Text" on the next line
// becomes "**Note**", a blank line and "Text". The marker must be in capitals and stand at the
// very start; other text comes back unchanged.
std::string MarkdownText::alert(std::string_view text) {
    for (std::string_view kind : {"Note", "Tip", "Important", "Warning", "Caution"}) {
        auto marker = "[!" + unicode::uppercased(kind) + "]";
        // Something must separate the marker from what follows, so "[!NOTE]x" does not match.
        bool matches = text == marker || startsWith(text, marker + "\n") || startsWith(text, marker + " ");
        if (!matches)
            continue;
        auto rest = std::string(unicode::trimmed(text.substr(marker.size())));
        return "**" + std::string(kind) + "**\n\n" + rest;
    }
    return std::string(text);
}

// Gives address and alt text if the paragraph holds one image and otherwise just blank text. A
// second image, a link or a line break node is kept as well and makes the count fail.
std::optional<std::pair<std::string, std::string>> MarkdownText::image(cmark_node* paragraph) {
    std::vector<cmark_node*> kept;
    for (auto* child = cmark_node_first_child(paragraph); child; child = cmark_node_next(child)) {
        if (cmark_node_get_type(child) == CMARK_NODE_TEXT) {
            auto* literal = cmark_node_get_literal(child);
            if (trimmedSpace(literal ? literal : "").empty())
                continue;
        }
        kept.push_back(child);
    }
    if (kept.size() != 1 || cmark_node_get_type(kept[0]) != CMARK_NODE_IMAGE)
        return std::nullopt;
    auto* url = cmark_node_get_url(kept[0]);
    if (!url || !*url)
        return std::nullopt;
    return std::pair{std::string(url), MarkdownDocument::plainText(kept[0])};
}

// Writes the children rather than the cell, so the result is the cell's inline Markdown without
// table syntax.
std::string MarkdownText::cellSource(cmark_node* cell) {
    std::string text;
    for (auto* child = cmark_node_first_child(cell); child; child = cmark_node_next(child))
        text += CommonMarkWriter::write(child);
    return std::string(trimmedSpace(text));
}

// Tells whether a line opens a list item, quote, heading, table row or fence, which reflowed must
// leave on its own line. "12. x" and "3) x" count as list items; "2024 was" does not, as no mark
// follows the number.
bool MarkdownText::starts(std::string_view line) {
    auto trimmed = trimmedSpace(line);
    for (std::string_view prefix : {"- ", "* ", "+ ", "> ", "#", "|", "```", "~~~"})
        if (startsWith(trimmed, prefix))
            return true;
    std::size_t at = 0;
    while (at < trimmed.size() && unicode::isNumeric(codePointAt(trimmed.substr(at))))
        at += codePointLength(trimmed.substr(at));
    if (at == 0)
        return false;
    auto rest = trimmed.substr(at);
    return startsWith(rest, ". ") || startsWith(rest, ") ");
}

// Puts the soft-wrapped lines of a paragraph or list item back together: "- a" followed by "  b"
// becomes "- a b". This matters because the inline renderer turns each remaining line break into
// <br>.
std::string MarkdownText::reflowed(std::string_view text) {
    std::vector<std::string> result;
    for (auto line : lines(text)) {
        if (result.empty()) {
            result.emplace_back(line);
            continue;
        }
        auto& last = result.back();
        auto trimmedLine = trimmedSpace(line);
        // Blank lines on either side keep paragraphs apart, and two spaces or a backslash at the
        // end of the last line mark a hard break that must stay.
        bool joins = !trimmedLine.empty() && !trimmedSpace(last).empty() &&
                     !(last.size() >= 2 && last.ends_with("  ")) && !last.ends_with("\\") &&
                     !starts(trimmedLine);
        if (joins)
            last += " " + std::string(trimmedLine);
        else
            result.emplace_back(line);
    }
    return joinLines(result);
}

// Neighbouring texts share one block, parted by a blank line, so a new text block starts just
// after a block of another kind. Blank text adds nothing.
void MarkdownText::appendProse(std::string_view text, std::vector<ProseBlock>& blocks) {
    auto trimmed = std::string(unicode::trimmed(text));
    if (trimmed.empty())
        return;
    if (!blocks.empty() && blocks.back().kind == Block::Kind::text)
        blocks.back().text += "\n\n" + trimmed;
    else
        blocks.push_back(Block::prose(std::move(trimmed)));
}

// Replaces the box of a task item and keeps its indent and marker: "  - [x] a" keeps "  - " and
// gets U+2611 in place of "[x]". A replaced line also loses its trailing space; other lines come
// back untouched.
std::string MarkdownText::tickedLine(std::string_view line) {
    auto trimmed = trimmedSpace(line);
    auto indent = leadingSpace(line);
    for (std::string_view marker : {"- ", "* ", "+ "}) {
        if (!startsWith(trimmed, marker))
            continue;
        auto rest = trimmed.substr(marker.size());
        if (startsWith(rest, "[ ] "))
            return std::string(indent) + std::string(marker) + "\u2610 " + std::string(rest.substr(4));
        if (startsWith(rest, "[x] ") || startsWith(rest, "[X] "))
            return std::string(indent) + std::string(marker) + "\u2611 " + std::string(rest.substr(4));
    }
    return std::string(line);
}

std::string MarkdownText::ticked(std::string_view text) {
    std::vector<std::string> out;
    for (auto line : lines(text))
        out.push_back(tickedLine(line));
    return joinLines(out);
}

// The blocks keep the order of the source, with the front matter table first.
std::vector<MarkdownText::ProseBlock> MarkdownText::proseBlocks(std::string_view text) {
    std::vector<ProseBlock> blocks;
    std::string body(text);
    if (auto front = frontMatter(text)) {
        std::vector<std::vector<std::string>> rows;
        for (auto& [key, value] : front->fields)
            rows.push_back({"**" + key + "**", value});
        // The table has no header row; the keys stand in bold in the first column.
        blocks.push_back(Block::table({}, std::move(rows)));
        body = front->body;
    }
    auto document = MarkdownDocument::parse(body);
    // Too deeply nested text is not walked or written back; its source becomes a single text
    // block.
    if (MarkdownDocument::depth(document.get()) > MarkdownDocument::maximumDepth) {
        appendProse(body, blocks);
        return blocks;
    }
    for (auto* node = cmark_node_first_child(document.get()); node; node = cmark_node_next(node)) {
        auto type = cmark_node_get_type(node);
        if (type == CMARK_NODE_HEADING) {
            blocks.push_back(Block::heading(MarkdownDocument::plainText(node)));
        } else if (type == CMARK_NODE_CODE_BLOCK) {
            auto* literal = cmark_node_get_literal(node);
            auto* info = cmark_node_get_fence_info(node);
            // cmark ends the literal with a line break, which would otherwise show as an empty
            // last line.
            blocks.push_back(
                Block::code(trimmedLineBreaks(literal ? literal : ""), syntaxLanguage(info ? info : "")));
        } else if (type == CMARK_NODE_BLOCK_QUOTE) {
            // Moving the children into a fresh document lets the writer produce them without the
            // "> " marks, which alert needs to find its marker at the start.
            MarkdownNode quoted(cmark_node_new(CMARK_NODE_DOCUMENT));
            // Appending unlinks the child from the quote, so the first child is a new one each
            // round and the loop ends. The quote node itself stays in place for the outer loop's
            // next step.
            while (auto* child = cmark_node_first_child(node))
                cmark_node_append_child(quoted.get(), child);
            blocks.push_back(Block::quote(alert(CommonMarkWriter::write(quoted.get()))));
        } else if (type == CMARK_NODE_THEMATIC_BREAK) {
            blocks.push_back(Block::rule());
        } else if (MarkdownDocument::typeName(node) == "table") {
            std::vector<std::string> header;
            std::vector<std::vector<std::string>> rows;
            for (auto* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
                std::vector<std::string> cells;
                for (auto* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell))
                    cells.push_back(cellSource(cell));
                // Header cells are kept apart from the body rows; a moved-from `cells` is not used
                // again, as each row makes its own.
                if (MarkdownDocument::typeName(row) == "table_header")
                    header = std::move(cells);
                else
                    rows.push_back(std::move(cells));
            }
            blocks.push_back(Block::table(std::move(header), std::move(rows)));
        } else if (auto picture = type == CMARK_NODE_PARAGRAPH ? image(node) : std::nullopt) {
            // Reached for a paragraph that is nothing but an image; one with text beside it falls
            // through to the prose below.
            blocks.push_back(Block::image(picture->first, picture->second));
        } else {
            // Paragraphs, lists and the remaining node kinds end up here as Markdown source.
            appendProse(reflowed(CommonMarkWriter::write(node)), blocks);
        }
    }
    return blocks;
}

// Created on first use and kept until the process ends, so the reference stays valid even while
// other static objects are being destroyed. The two caches below work the same way.
ParseCache<std::vector<MarkdownText::Chunk>>& MarkdownText::chunkCache() {
    static auto* cache = new ParseCache<std::vector<Chunk>>();
    return *cache;
}

ParseCache<std::vector<MarkdownText::ProseBlock>>& MarkdownText::blockCache() {
    static auto* cache = new ParseCache<std::vector<ProseBlock>>();
    return *cache;
}

ParseCache<QString>& MarkdownText::inlineCache() {
    static auto* cache = new ParseCache<QString>();
    return *cache;
}

} // namespace corvanta
