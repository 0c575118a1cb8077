/*
 * Cuts code, links, images and autolinks out of a Markdown text, leaving unique tokens that pass
 * through an HTML parse unchanged, and later swaps them back. The constructor has cmark find the
 * blocks: a code block is taken whole, while blocks with inline content go through scanInlines,
 * which finds the spans in the raw source. The ranges must arrive in ascending order without
 * overlap, since the text is rebuilt in one forward pass. restore relies on the numbering set up
 * there: a token's number is its index in replacements. All positions are byte offsets into the
 * source.
 */
#include "CorvantaUI/RichText/MarkdownHTMLCode.h"

#include "CorvantaDomain/Kit/Uuid.h"
#include "CorvantaUI/RichText/MarkdownDocument.h"

#include <algorithm>
#include <optional>

namespace corvanta {

namespace {

// A half-open byte range; start equals end for an empty line.
struct Line {
    std::size_t start;
    std::size_t end; // before the line break
};

// "\n", "\r" and "\r\n" each end one line, as in cmark, so that its line numbers index the result.
// "a\r\nb" gives {0,1} and {3,4}; an empty text still gives one empty line.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.push_back({start, i});
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    lines.push_back({start, text.size()});
    return lines;
}

// False on a UTF-8 continuation byte (10xxxxxx), where a cut would split a character. The end of
// the text counts as a boundary.
bool isBoundary(std::string_view text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Code spans, inline links, images and autolinks inside the source of one block with inline content.
// The parser's own inline positions miss backticks and continuation indents, so the source is scanned.
void scanInlines(std::string_view text, std::size_t from, std::size_t to,
                 std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
    // The closer of every bracket and parenthesis of the block, found in one pass.
    std::vector<std::size_t> closers(to - from, std::string_view::npos);
    {
        // Two separate stacks, so the two kinds pair independently: in "[a(b]c)" the bracket
        // closes at 4 and the parenthesis at 6.
        std::vector<std::size_t> brackets, parens;
        for (auto i = from; i < to; ++i) {
            char c = text[i];
            if (c == '\\') {
                // Skips the escaped character, so "\]" neither opens nor closes anything.
                ++i;
            } else if (c == '[') {
                brackets.push_back(i);
            } else if (c == '(') {
                parens.push_back(i);
            } else if (c == ']' && !brackets.empty()) {
                closers[brackets.back() - from] = i;
                brackets.pop_back();
            } else if (c == ')' && !parens.empty()) {
                closers[parens.back() - from] = i;
                parens.pop_back();
            }
        }
    }
    // `open` must lie within the block, as it indexes closers without a check.
    auto matching = [&](std::size_t open) -> std::optional<std::size_t> {
        auto close = closers[open - from];
        return close == std::string_view::npos ? std::nullopt : std::optional(close);
    };
    // Backtick runs of a length that found no closer from some point on find none later either.
    std::vector<std::size_t> unmatchedRunFrom;
    auto i = from;
    while (i < to) {
        char c = text[i];
        if (c == '\\') {
            // May step past `to` when the backslash is the last byte; the loop condition then ends
            // the scan.
            i += 2;
            continue;
        }
        if (c == '`') {
            auto runEnd = i;
            while (runEnd < to && text[runEnd] == '`')
                ++runEnd;
            auto length = runEnd - i;
            // Indexed by run length. Lengths that have not failed yet hold npos, which is above
            // any offset, so they are still searched.
            if (length < unmatchedRunFrom.size() && unmatchedRunFrom[length] <= runEnd) {
                i = runEnd;
                continue;
            }
            auto search = runEnd;
            std::optional<std::size_t> end;
            while (search < to) {
                auto open = text.find('`', search);
                if (open == std::string_view::npos || open >= to)
                    break;
                auto close = open;
                while (close < to && text[close] == '`')
                    ++close;
                // Just a run of equal length closes the span. In "``a`b``" the single backtick at
                // 3 is passed over and the range becomes 0 to 7.
                if (close - open == length) {
                    end = close;
                    break;
                }
                search = close;
            }
            if (end) {
                ranges.push_back({i, *end});
                i = *end;
            } else {
                if (unmatchedRunFrom.size() <= length)
                    unmatchedRunFrom.resize(length + 1, std::string_view::npos);
                unmatchedRunFrom[length] = std::min(unmatchedRunFrom[length], runEnd);
                i = runEnd;
            }
            continue;
        }
        if (c == '[' || (c == '!' && i + 1 < to && text[i + 1] == '[')) {
            // The bracket of an image follows its "!", yet the range starts at the "!": "![a](b)"
            // is recorded as 0 to 7.
            auto open = c == '!' ? i + 1 : i;
            auto close = matching(open);
            if (close && *close + 1 < to && text[*close + 1] == '(') {
                if (auto end = matching(*close + 1)) {
                    ranges.push_back({i, *end + 1});
                    // Going on after the whole link keeps code spans inside its label from being
                    // recorded again, which would make the ranges overlap.
                    i = *end + 1;
                    continue;
                }
            }
        }
        if (c == '<') {
            auto close = text.find('>', i);
            if (close != std::string_view::npos && close < to) {
                auto inside = text.substr(i + 1, close - i - 1);
                auto colon = inside.find(':');
                if (colon != std::string_view::npos && colon >= 2 &&
                    inside.find_first_of(" \t\n\r<") == std::string_view::npos) {
                    ranges.push_back({i, close + 1});
                    i = close + 1;
                    continue;
                }
            }
        }
        ++i;
    }
}

} // namespace

MarkdownHTMLCode::MarkdownHTMLCode(std::string_view source) {
    auto lines = splitLines(source);
    // Turns cmark's line and byte column, both counted from 1, into an offset. A column past the
    // line is clamped to its end; a position inside a character gives nothing.
    auto position = [&](int line, int column) -> std::optional<std::size_t> {
        if (line < 1 || static_cast<std::size_t>(line) > lines.size() || column < 1)
            return std::nullopt;
        auto& l = lines[static_cast<std::size_t>(line) - 1];
        auto at = std::min(l.start + static_cast<std::size_t>(column) - 1, l.end);
        if (!isBoundary(source, at))
            return std::nullopt;
        return at;
    };
    // cmark's end column is not used: a range runs to the end of its last line.
    auto lineEnd = [&](int line) -> std::optional<std::size_t> {
        if (line < 1 || static_cast<std::size_t>(line) > lines.size())
            return std::nullopt;
        return lines[static_cast<std::size_t>(line) - 1].end;
    };

    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    auto document = MarkdownDocument::parse(source);
    // Checked before visit, which recurses once per level and could otherwise exhaust the stack.
    if (MarkdownDocument::depth(document.get()) > MarkdownDocument::maximumDepth)
        throw InvalidSourceRange();
    auto record = [&](cmark_node* node, bool scan) {
        auto start = position(cmark_node_get_start_line(node), cmark_node_get_start_column(node));
        auto end = lineEnd(cmark_node_get_end_line(node));
        if (!start || !end || *end < *start)
            throw InvalidSourceRange();
        std::vector<std::pair<std::size_t, std::size_t>> found;
        if (scan)
            scanInlines(source, *start, *end, found);
        else
            found.push_back({*start, *end});
        // Ranges may touch but not overlap; the rebuild below subtracts `copied` from each start,
        // which would wrap around if a start lay before it.
        for (auto& range : found) {
            if (!ranges.empty() && range.first < ranges.back().second)
                throw InvalidSourceRange();
            ranges.push_back(range);
        }
    };
    // Goes down until a block holds inline content and records that block as a whole. HTML blocks
    // are leaves in cmark, so nothing is recorded for them and their text reaches the HTML parser.
    auto visit = [&](auto&& self, cmark_node* node) -> void {
        auto type = cmark_node_get_type(node);
        if (type == CMARK_NODE_CODE_BLOCK) {
            record(node, false);
            return;
        }
        auto* child = cmark_node_first_child(node);
        bool inlineContent =
            child && (cmark_node_get_type(child) & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE;
        // A table's children are rows, not inlines, so it is named here to be scanned in one
        // piece.
        if (inlineContent || MarkdownDocument::typeName(node) == "table") {
            record(node, true);
            return;
        }
        for (; child; child = cmark_node_next(child))
            self(self, child);
    };
    visit(visit, document.get());

    prefix_ = "CORVANTA" + makeUuid();
    // Placeholders are numbered from the last range backwards; the text is rebuilt in one pass.
    auto count = ranges.size();
    replacements.resize(count);
    std::size_t copied = 0;
    for (std::size_t index = 0; index < count; ++index) {
        auto [start, end] = ranges[index];
        // With three ranges the first gets number 2 and the last 0.
        auto number = count - 1 - index;
        auto placeholder = prefix_ + std::to_string(number) + "END";
        protectedText.append(source.substr(copied, start - copied));
        protectedText.append(placeholder);
        replacements[number] = {placeholder, std::string(source.substr(start, end - start))};
        copied = end;
    }
    protectedText.append(source.substr(copied));
}

// Restored source is not searched again, as the scan goes on behind the token in the input. Tokens
// may appear in any order, repeatedly or not at all.
std::string MarkdownHTMLCode::restore(std::string_view text) const {
    // Every placeholder shares the prefix, so one pass finds them all.
    std::string result;
    std::size_t copied = 0;
    std::size_t at = 0;
    // An empty prefix would match everywhere without moving `at` forward, and the loop would not
    // end.
    while (!prefix_.empty() && (at = text.find(prefix_, at)) != std::string_view::npos) {
        auto digits = at + prefix_.size();
        auto end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        std::size_t number = 0;
        // At most 18 digits, so the sum below cannot overflow a 64-bit number.
        bool valid = end > digits && end - digits < 19 && text.substr(end, 3) == "END";
        if (valid) {
            for (auto i = digits; i < end; ++i)
                number = number * 10 + static_cast<std::size_t>(text[i] - '0');
            valid = number < replacements.size();
        }
        if (!valid) {
            // Steps over the prefix alone and leaves `copied` where it is, so the text that looked
            // like a token is kept as it stands.
            at = digits;
            continue;
        }
        result.append(text.substr(copied, at - copied));
        result.append(replacements[number].second);
        at = end + 3;
        copied = at;
    }
    result.append(text.substr(copied));
    return result;
}

} // namespace corvanta
