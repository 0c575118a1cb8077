/*
 * Renders inline Markdown as Qt rich text, going through a cache keyed by the source. renderSpans
 * walks the text once, collects plain characters and hands each possible opener to the method for
 * its kind. Such a method fills in the markup and returns the offset behind the span, or declines
 * by returning the offset it was given. Emphasis and labels go back through render, so nested
 * spans are views into the same buffer. The renderer's lookup tables are keyed by addresses in
 * that buffer, which therefore has to outlive the rendering.
 */
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/RichText/MarkdownText.h"

#include <QString>
#include <cctype>
#include <map>
#include <tuple>
#include <vector>

namespace corvanta {

namespace {

// The ASCII punctuation, which is what a backslash can escape; before any other character but a
// line break the backslash stays in the text.
bool isPunctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The size is passed along because a view into a larger text does not end with a null byte.
QString escaped(std::string_view text) {
    return OutsideText::escaped(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// A small renderer of inline Markdown into Qt rich text: emphasis, strong, code spans, strikethrough,
// links and autolinks. Everything else is escaped and kept as it is, line breaks and spaces included.
class InlineRenderer {
public:
    // Entry point for the whole text and for each nested piece. depth_ counts the calls now open,
    // so siblings do not add up; the text of the 33rd level comes out escaped, its delimiters
    // literal.
    QString render(std::string_view text) {
        // Nested emphasis and links recurse; past a sane depth the rest is plain text.
        if (depth_ >= maximumNesting)
            return escaped(text).replace('\n', "<br>");
        ++depth_;
        auto out = renderSpans(text);
        --depth_;
        return out;
    }

private:
    static constexpr int maximumNesting = 32;
    int depth_ = 0;
    // Searches for a closing delimiter that failed, by delimiter, width and the end of the text searched:
    // from where on nothing closes. A later opener of the same kind fails at once, which keeps text full
    // of unmatched delimiters linear instead of quadratic.
    std::map<std::tuple<char, std::size_t, const char*>, const char*> failedFrom_;
    // The matching closer of every bracket and parenthesis of a text, by the text's start and size.
    std::map<std::pair<const char*, std::size_t>, std::vector<std::size_t>> matches_;

    // The key holds the address where the searched text ends: a closer missing inside a nested
    // piece may still exist in the longer text around it. Within one end, a search starting at or
    // behind a failed one sees less text and must fail too.
    bool knownToFail(char kind, std::size_t width, std::string_view text, std::size_t from) const {
        auto found = failedFrom_.find({kind, width, text.data() + text.size()});
        return found != failedFrom_.end() && text.data() + from >= found->second;
    }

    void rememberFailure(char kind, std::size_t width, std::string_view text, std::size_t from) {
        auto& failed = failedFrom_[{kind, width, text.data() + text.size()}];
        // A new entry starts as a null pointer. After that the earliest failure is kept, as it
        // covers the most later openers.
        if (!failed || text.data() + from < failed)
            failed = text.data() + from;
    }

    // Where the bracket or parenthesis at `open` closes, or npos.
    std::size_t matching(std::string_view text, std::size_t open) {
        // The table is built on the first query for a text and reused for the rest. A nested label
        // has its own, since offsets count from the start of the text passed in.
        auto& table = matches_[{text.data(), text.size()}];
        if (table.empty()) {
            table.assign(text.size(), std::string_view::npos);
            std::vector<std::size_t> brackets, parens;
            for (std::size_t i = 0; i < text.size(); ++i) {
                char c = text[i];
                if (c == '\\') {
                    ++i;
                } else if (c == '[') {
                    brackets.push_back(i);
                } else if (c == '(') {
                    parens.push_back(i);
                } else if (c == ']' && !brackets.empty()) {
                    table[brackets.back()] = i;
                    brackets.pop_back();
                } else if (c == ')' && !parens.empty()) {
                    table[parens.back()] = i;
                    parens.pop_back();
                }
            }
        }
        return table[open];
    }

    QString renderSpans(std::string_view text) {
        QString out;
        std::size_t i = 0;
        // Holds raw bytes until the next flush. Spans start at ASCII characters, so a multi-byte
        // character is not split between two conversions.
        std::string plain;
        auto flush = [&] {
            out += escaped(plain).replace('\n', "<br>");
            plain.clear();
        };
        while (i < text.size()) {
            char c = text[i];
            // The escaped character goes straight to the plain text, so the "*" of "\*" is not
            // tried as an opener.
            if (c == '\\' && i + 1 < text.size() && isPunctuation(text[i + 1])) {
                plain += text[i + 1];
                i += 2;
                continue;
            }
            // A hard break: the backslash goes and the line break becomes <br> in flush.
            if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
                plain += '\n';
                i += 2;
                continue;
            }
            QString markup;
            std::size_t next = i;
            if (c == '`')
                next = codeSpan(text, i, markup);
            else if (c == '*' || c == '_' || c == '~')
                next = emphasis(text, i, markup);
            else if (c == '[' || (c == '!' && i + 1 < text.size() && text[i + 1] == '['))
                next = link(text, i, markup);
            else if (c == '<')
                next = autolink(text, i, markup);
            // The pending plain text must be written before the markup to keep the order of the
            // source.
            if (next > i) {
                flush();
                out += markup;
                i = next;
                continue;
            }
            // An unmatched run of delimiters stays literal as a whole.
            if (c == '`' || c == '*' || c == '_' || c == '~') {
                // Taking one character at a time would try the second "*" of an unmatched "**" as
                // an opener of its own.
                while (i < text.size() && text[i] == c)
                    plain += text[i++];
                continue;
            }
            plain += c;
            ++i;
        }
        flush();
        return out;
    }

    // The content is escaped but not rendered, so delimiters inside stay literal. The closing run
    // must be exactly as long as the opening one.
    std::size_t codeSpan(std::string_view text, std::size_t at, QString& markup) {
        auto runEnd = at;
        while (runEnd < text.size() && text[runEnd] == '`')
            ++runEnd;
        auto length = runEnd - at;
        if (knownToFail('`', length, text, runEnd))
            return at;
        auto search = runEnd;
        while (search < text.size()) {
            auto open = text.find('`', search);
            if (open == std::string_view::npos)
                break;
            auto close = open;
            while (close < text.size() && text[close] == '`')
                ++close;
            if (close - open == length) {
                std::string code(text.substr(runEnd, open - runEnd));
                for (auto& x : code)
                    if (x == '\n')
                        x = ' ';
                // One space is taken off each side, which lets code begin or end with a backtick:
                // "`` `a` ``" shows `a`. Code of nothing but spaces is kept.
                if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
                    code.find_first_not_of(' ') != std::string::npos)
                    code = code.substr(1, code.size() - 2);
                markup = "<code>" + escaped(code) + "</code>";
                return close;
            }
            search = close;
        }
        rememberFailure('`', length, text, runEnd);
        return at;
    }

    // Handles one or two of "*" and "_" and a double "~"; a single "~" is declined.
    std::size_t emphasis(std::string_view text, std::size_t at, QString& markup) {
        char c = text[at];
        std::size_t width = 1;
        if (at + 1 < text.size() && text[at + 1] == c)
            width = 2;
        if (c == '~' && width != 2)
            return at;
        auto open = at + width;
        // An opener needs text directly after it, so the star in "2 * 3" stays a star.
        if (open >= text.size() || isSpace(text[open]))
            return at;
        // Underscores inside a word (snake_case) are no emphasis.
        if (c == '_' && at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1])))
            return at;
        if (knownToFail(c, width, text, open))
            return at;
        std::string delimiter(width, c);
        auto search = open;
        while (true) {
            auto close = text.find(delimiter, search);
            if (close == std::string_view::npos) {
                rememberFailure(c, width, text, open);
                return at;
            }
            // For a single delimiter, one followed by its twin belongs to a double one and is
            // skipped as a pair. In "*a **b** c*" the pairs at 3 and 6 are passed over and the
            // star at 10 closes, so the inner text still holds its strong part.
            bool longer = close + width < text.size() && text[close + width] == c;
            // In "_a_b_" the underscore at 2 has a letter behind it, so the one at 4 closes.
            bool intraword = c == '_' && close + width < text.size() &&
                             std::isalnum(static_cast<unsigned char>(text[close + width]));
            // The first test refuses an empty span, and also guards the look at the character
            // before the closer.
            if (close > open && !isSpace(text[close - 1]) && !(width == 1 && longer) && !intraword) {
                auto inner = render(text.substr(open, close - open));
                if (c == '~')
                    markup = "<s>" + inner + "</s>";
                else if (width == 2)
                    markup = "<b>" + inner + "</b>";
                else
                    markup = "<i>" + inner + "</i>";
                return close + width;
            }
            search = close + (longer ? width + 1 : width);
        }
    }

    // Needs "(" directly after the closing bracket. For "[a](b)" the bracket closes at 2 and the
    // parenthesis at 5, so the destination is the one byte at 4.
    std::size_t link(std::string_view text, std::size_t at, QString& markup) {
        bool isImage = text[at] == '!';
        auto open = at + (isImage ? 1 : 0);
        auto close = matching(text, open);
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != '(')
            return at;
        auto end = matching(text, close + 1);
        if (end == std::string_view::npos)
            return at;
        auto destination = std::string(text.substr(close + 2, end - close - 2));
        // Drops a quoted title, so that `x "t"` leaves x as the destination.
        if (auto title = destination.find(" \""); title != std::string::npos && destination.ends_with("\""))
            destination = destination.substr(0, title);
        if (destination.size() >= 2 && destination.front() == '<' && destination.back() == '>')
            destination = destination.substr(1, destination.size() - 2);
        auto label = text.substr(open + 1, close - open - 1);
        // An image becomes its rendered label alone; no picture is placed in running text.
        if (isImage)
            markup = render(label);
        else
            markup = "<a href=\"" + escaped(destination) + "\">" + render(label) + "</a>";
        return end + 1;
    }

    // Accepts a URI or a mail address between angle brackets. "<b>" has neither a colon nor an
    // "@", so it is declined and shows as escaped text.
    std::size_t autolink(std::string_view text, std::size_t at, QString& markup) {
        auto close = text.find('>', at);
        if (close == std::string_view::npos)
            return at;
        auto address = text.substr(at + 1, close - at - 1);
        auto colon = address.find(':');
        bool isUri = colon != std::string_view::npos && colon >= 2 &&
                     address.find_first_of(" \n<") == std::string_view::npos;
        bool isMail = !isUri && address.find('@') != std::string_view::npos &&
                      address.find_first_of(" \n<") == std::string_view::npos;
        if (!isUri && !isMail)
            return at;
        // The link gets the "mailto:" prefix while the shown text stays the bare address.
        auto href = isMail ? "mailto:" + std::string(address) : std::string(address);
        markup = "<a href=\"" + escaped(href) + "\">" + escaped(address) + "</a>";
        return close + 1;
    }
};

} // namespace

QString MarkdownText::inlineText(std::string_view text) {
    // The key is the text before its task boxes are replaced, so a lookup does not need that work.
    std::string key(text);
    return inlineCache().value(key, [&] {
        // A new renderer for each text, because its tables hold addresses that a later text could
        // reuse. The string from ticked lives until the end of the return expression, which covers
        // the rendering.
        InlineRenderer renderer;
        return "<span style=\"white-space: pre-wrap\">" + renderer.render(ticked(text)) + "</span>";
    });
}

} // namespace corvanta
