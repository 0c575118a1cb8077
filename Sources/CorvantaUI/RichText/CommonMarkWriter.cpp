/*
 * Turns a parsed cmark tree back into CommonMark text. write sends block nodes to writeBlock and
 * others to writeInline; both recurse through their children and return strings, which the parent
 * joins, prefixes or wraps. Nested blocks are first written as if they stood at the left margin,
 * and prefixed then adds the quote or list indentation, so depth never has to be passed down. What
 * is passed down is whether text begins a line and whether it sits in a table cell, since both
 * change what must be escaped.
 */
#include "CorvantaUI/RichText/CommonMarkWriter.h"

#include "CorvantaUI/RichText/MarkdownDocument.h"

#include <algorithm>
#include <cmark-gfm-core-extensions.h>
#include <vector>

namespace corvanta::CommonMarkWriter {

namespace {

std::string literal(cmark_node* node) {
    // cmark may return null here, from which a std::string must not be built.
    auto* text = cmark_node_get_literal(node);
    return text ? text : "";
}

std::string url(cmark_node* node) {
    auto* text = cmark_node_get_url(node);
    return text ? text : "";
}

// Sizes the fences of code: "a``b`" gives 2, so a fence of three backticks cannot be closed by the
// content.
std::size_t longestRun(std::string_view text, char c) {
    std::size_t longest = 0, run = 0;
    for (char x : text) {
        run = x == c ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Recognises an alert marker such as "[!NOTE]": one or more ASCII letters between "[!" and the
// next "]". "[!]" and "[!a1]" are not markers.
bool isAlertMarkerAt(std::string_view text, std::size_t at) {
    if (text.compare(at, 2, "[!") != 0)
        return false;
    auto close = text.find(']', at);
    if (close == std::string_view::npos || close == at + 2)
        return false;
    for (auto i = at + 2; i < close; ++i)
        if (!(text[i] >= 'A' && text[i] <= 'Z') && !(text[i] >= 'a' && text[i] <= 'z'))
            return false;
    return true;
}

// Text of a text node. Characters that open inline markup are escaped; so is whatever would start a
// block at the beginning of a line.
std::string escapedText(std::string_view text, bool atLineStart, bool inTable) {
    std::string out;
    std::size_t alertEnd = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // `alertEnd` is the index just past the marker, 7 for "[!NOTE] x". Brackets before it stay
        // bare, since escaping them would turn the alert into plain text.
        if (i >= alertEnd && isAlertMarkerAt(text, i))
            alertEnd = text.find(']', i) + 1;
        bool lineStart = atLineStart && i == 0;
        bool escape = false;
        switch (c) {
        case '\\':
        case '`':
        case '*':
        case '_':
        case '<':
        case '~':
            escape = true;
            break;
        case '[':
        case ']':
            escape = i >= alertEnd;
            break;
        case '&':
            // Only an ampersand that could open an entity is escaped: the text "&lt;" becomes
            // "\&lt;" so that it is not decoded, while "a & b" stays as it is.
            escape = i + 1 < text.size() &&
                     (std::isalnum(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '#');
            break;
        case '|':
            escape = inTable;
            break;
        case '#':
        case '>':
        case '+':
        case '-':
        case '=':
            // These open a heading, quote, list or heading underline only as the first character
            // of a line, so "a - b" needs no backslash.
            escape = lineStart;
            break;
        case '!':
            escape = i + 1 < text.size() && text[i + 1] == '[' && i + 1 >= alertEnd &&
                     !isAlertMarkerAt(text, i + 1);
            break;
        default:
            break;
        }
        // "1." or "1)" at the start of a line would begin an ordered list.
        if (lineStart && std::isdigit(static_cast<unsigned char>(c))) {
            // "1. x" is written as "1\. x". The digits are copied whole and `i` is moved to the
            // delimiter, so the loop goes on after it; "2024 was" has no delimiter and takes the
            // normal path.
            auto end = i;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
            if (end < text.size() && (text[end] == '.' || text[end] == ')')) {
                out.append(text.substr(i, end - i));
                out += '\\';
                out += text[end];
                i = end;
                continue;
            }
        }
        if (escape)
            out += '\\';
        out += c;
    }
    return out;
}

std::string writeInlines(cmark_node* parent, bool inTable);

std::string writeInline(cmark_node* node, bool atLineStart, bool inTable) {
    auto type = cmark_node_get_type(node);
    auto name = MarkdownDocument::typeName(node);
    switch (type) {
    case CMARK_NODE_TEXT:
        return escapedText(literal(node), atLineStart, inTable);
    case CMARK_NODE_SOFTBREAK:
        return "\n";
    case CMARK_NODE_LINEBREAK:
        return "\\\n";
    case CMARK_NODE_CODE: {
        auto code = literal(node);
        // One backtick more than the longest run inside: "a`b" is written between double
        // backticks.
        std::string fence(longestRun(code, '`') + 1, '`');
        // A parser strips one space from each side when both are present, so content with spaces
        // at both ends gets an extra pair to lose. Content of spaces alone is not stripped and
        // needs none. A backtick at either end needs the space to stay apart from the fence.
        bool pad =
            !code.empty() &&
            (code.front() == '`' || code.back() == '`' ||
             (code.front() == ' ' && code.back() == ' ' && code.find_first_not_of(' ') != std::string::npos));
        if (inTable) {
            // A pipe ends a table cell even inside a code span unless escaped.
            std::string escaped;
            for (char c : code)
                escaped += c == '|' ? std::string("\\|") : std::string(1, c);
            code = escaped;
        }
        return fence + (pad ? " " : "") + code + (pad ? " " : "") + fence;
    }
    case CMARK_NODE_HTML_INLINE:
        return literal(node);
    case CMARK_NODE_EMPH:
        return "*" + writeInlines(node, inTable) + "*";
    case CMARK_NODE_STRONG:
        return "**" + writeInlines(node, inTable) + "**";
    case CMARK_NODE_LINK:
    case CMARK_NODE_IMAGE: {
        auto address = url(node);
        auto* titleText = cmark_node_get_title(node);
        std::string title = titleText ? titleText : "";
        auto content = writeInlines(node, inTable);
        if (type == CMARK_NODE_LINK && title.empty() && !address.empty()) {
            auto* child = cmark_node_first_child(node);
            if (child && !cmark_node_next(child) && cmark_node_get_type(child) == CMARK_NODE_TEXT) {
                auto text = literal(child);
                auto scheme = address.find(':');
                bool autolink = scheme != std::string::npos && scheme > 1 &&
                                address.find_first_of(" <>") == std::string::npos;
                if (autolink && (text == address || "mailto:" + text == address))
                    return "<" + text + ">";
            }
        }
        std::string destination;
        // An empty address, or one with spaces, parentheses or angle brackets, goes in angle
        // brackets: "a b.png" becomes "<a b.png>", where a bare space would end the destination.
        if (address.empty() || address.find_first_of(" ()<>") != std::string::npos) {
            destination = "<";
            for (char c : address) {
                if (c == '<' || c == '>' || c == '\\')
                    destination += '\\';
                destination += c;
            }
            destination += ">";
        } else {
            destination = address;
        }
        std::string written = (type == CMARK_NODE_IMAGE ? "![" : "[") + content + "](" + destination;
        if (!title.empty()) {
            written += " \"";
            for (char c : title) {
                if (c == '"' || c == '\\')
                    written += '\\';
                written += c;
            }
            written += "\"";
        }
        return written + ")";
    }
    default:
        break;
    }
    // Extension nodes get their type numbers when registered at run time, so they cannot be case
    // labels and are told apart by name.
    if (name == "strikethrough")
        return "~~" + writeInlines(node, inTable) + "~~";
    return writeInlines(node, inTable);
}

std::string writeInlines(cmark_node* parent, bool inTable) {
    std::string out;
    for (auto* child = cmark_node_first_child(parent); child; child = cmark_node_next(child)) {
        // Text after a soft or hard break starts a new line again, so "#" or "1." there is escaped
        // just as at the start of the paragraph.
        bool atLineStart = out.empty() || out.back() == '\n';
        out += writeInline(child, atLineStart, inTable);
    }
    return out;
}

// Prefixes the first line with `first` and the others with `rest`; empty lines take the prefix without
// its trailing spaces.
std::string prefixed(const std::string& text, const std::string& first, const std::string& rest) {
    std::string out;
    std::size_t start = 0;
    bool isFirst = true;
    while (true) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // With "- " and two spaces, the lines "a", "" and "b" become "- a", "" and "  b"; in a
        // quote the empty line becomes ">", which keeps the quote in one piece.
        auto prefix = isFirst ? first : rest;
        if (line.empty()) {
            while (!prefix.empty() && prefix.back() == ' ')
                prefix.pop_back();
        }
        out += prefix + line;
        if (end == std::string::npos)
            break;
        out += '\n';
        start = end + 1;
        isFirst = false;
    }
    return out;
}

std::string writeBlock(cmark_node* node);

std::string writeChildren(cmark_node* parent, const char* separator) {
    std::string out;
    for (auto* child = cmark_node_first_child(parent); child; child = cmark_node_next(child)) {
        auto written = writeBlock(child);
        if (!out.empty())
            out += separator;
        out += written;
    }
    return out;
}

// Cells are written first, with pipes escaped, and the first row is taken as the header, since the
// delimiter row must follow it. A table without rows gives an empty string.
std::string writeTable(cmark_node* table) {
    std::vector<std::vector<std::string>> rows;
    for (auto* row = cmark_node_first_child(table); row; row = cmark_node_next(row)) {
        std::vector<std::string> cells;
        for (auto* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell))
            cells.push_back(writeInlines(cell, true));
        rows.push_back(std::move(cells));
    }
    auto columns = cmark_gfm_extensions_get_table_columns(table);
    auto* alignments = cmark_gfm_extensions_get_table_alignments(table);
    std::string out;
    auto writeRow = [&](const std::vector<std::string>& cells) {
        out += "|";
        // The table's column count decides the width: a row with 2 cells in a table of 3 columns
        // gets an empty third one.
        for (std::size_t i = 0; i < columns; ++i)
            out += " " + (i < cells.size() ? cells[i] : std::string()) + " |";
        out += "\n";
    };
    if (rows.empty())
        return out;
    writeRow(rows[0]);
    out += "|";
    for (std::size_t i = 0; i < columns; ++i) {
        // cmark gives one letter per column, or 0 for a column without alignment.
        auto alignment = alignments ? alignments[i] : 0;
        out += alignment == 'l'   ? " :-- |"
               : alignment == 'c' ? " :-: |"
               : alignment == 'r' ? " --: |"
                                  : " --- |";
    }
    out += "\n";
    for (std::size_t r = 1; r < rows.size(); ++r)
        writeRow(rows[r]);
    // Takes off the last row's newline, because the caller adds the separators between blocks.
    out.pop_back();
    return out;
}

std::string writeBlock(cmark_node* node) {
    auto type = cmark_node_get_type(node);
    switch (type) {
    case CMARK_NODE_DOCUMENT:
        return writeChildren(node, "\n\n");
    case CMARK_NODE_PARAGRAPH:
        return writeInlines(node, false);
    case CMARK_NODE_HEADING:
        return std::string(static_cast<std::size_t>(cmark_node_get_heading_level(node)), '#') + " " +
               writeInlines(node, false);
    case CMARK_NODE_THEMATIC_BREAK:
        return "-----";
    case CMARK_NODE_BLOCK_QUOTE:
        return prefixed(writeChildren(node, "\n\n"), "> ", "> ");
    case CMARK_NODE_CODE_BLOCK: {
        auto code = literal(node);
        auto* info = cmark_node_get_fence_info(node);
        // At least three backticks, and four if the code itself holds a run of three.
        std::string fence(std::max<std::size_t>(3, longestRun(code, '`') + 1), '`');
        // The literal ends with a newline of its own; it is removed here and put back before the
        // closing fence, so code that is empty yields just the two fence lines.
        if (!code.empty() && code.back() == '\n')
            code.pop_back();
        return fence + (info ? info : "") + "\n" + code + (code.empty() ? "" : "\n") + fence;
    }
    case CMARK_NODE_HTML_BLOCK: {
        auto html = literal(node);
        while (!html.empty() && html.back() == '\n')
            html.pop_back();
        return html;
    }
    case CMARK_NODE_LIST: {
        bool tight = cmark_node_get_list_tight(node);
        bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        std::string marker =
            ordered ? (cmark_node_get_list_delim(node) == CMARK_PAREN_DELIM ? "1)" : "1.") : "-";
        std::string out;
        for (auto* item = cmark_node_first_child(node); item; item = cmark_node_next(item)) {
            std::string first = marker + " ";
            if (MarkdownDocument::isTaskItem(item))
                first += cmark_gfm_extensions_get_tasklist_item_checked(item) ? "[x] " : "[ ] ";
            // A tight list has single newlines between its items and between the blocks of an
            // item; a loose one has blank lines in both places, which is what makes it read back
            // as loose.
            auto body = writeChildren(item, tight ? "\n" : "\n\n");
            if (!out.empty())
                out += tight ? "\n" : "\n\n";
            // Later lines are indented by the marker and its space, 2 for "-" and 3 for "1.". The
            // checkbox does not count, as it belongs to the item's text.
            out += prefixed(body, first, std::string(marker.size() + 1, ' '));
        }
        return out;
    }
    default:
        break;
    }
    auto name = MarkdownDocument::typeName(node);
    if (name == "table")
        return writeTable(node);
    // Other block nodes that hold inline content, such as a table cell written on its own, are
    // written as that content.
    if (auto* child = cmark_node_first_child(node);
        child && (cmark_node_get_type(child) & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE)
        return writeInlines(node, false);
    return writeInline(node, true, false);
}

} // namespace

// The node may be any part of a tree. An inline node is treated as standing inside a line, so a
// lone text "# a" is returned without a backslash, whereas its paragraph would give "\# a".
std::string write(cmark_node* node) {
    if ((cmark_node_get_type(node) & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK)
        return writeBlock(node);
    return writeInline(node, false, false);
}

} // namespace corvanta::CommonMarkWriter
