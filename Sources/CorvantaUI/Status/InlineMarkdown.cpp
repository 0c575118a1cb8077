/*
 * Turns inline Markdown into HTML in one pass from left to right. At each position render tries a
 * backslash escape, then a code span, then emphasis, and writes out as plain text whatever finds
 * no closing partner. Emphasised text goes through render again, so styles nest, while the inside
 * of a code span is taken literally.
 */
#include "CorvantaUI/Status/InlineMarkdown.h"

#include "CorvantaUI/Controls/OutsideText.h"

namespace corvanta::InlineMarkdown {

namespace {

QString escaped(QStringView text) {
    return OutsideText::escaped(text.toString());
}

int runLength(const QString& text, int at, QChar c) {
    int length = 0;
    while (at + length < text.size() && text[at + length] == c)
        ++length;
    return length;
}

// The start of a closing backtick run of exactly `length`, or -1.
int closingBackticks(const QString& text, int from, int length) {
    for (int at = from; at < text.size();) {
        if (text[at] != QLatin1Char('`')) {
            ++at;
            continue;
        }
        // A run of another length is skipped whole, so part of a longer run cannot close a shorter
        // one.
        int run = runLength(text, at, QLatin1Char('`'));
        if (run == length)
            return at;
        at += run;
    }
    return -1;
}

bool isPunctuation(QChar c) {
    return c.unicode() < 128 && c.isPrint() && !c.isLetterOrNumber() && !c.isSpace();
}

// The start of the closing delimiter for emphasis opened at `from`, or -1. The delimited text must
// not begin or end with white space; "_" does not close inside a word.
int closingDelimiter(const QString& text, int from, const QString& delimiter) {
    if (from >= text.size() || text[from].isSpace())
        return -1;
    // The search starts one character in, so a match leaves at least one character between the
    // delimiters.
    for (int at = from + 1; at + delimiter.size() <= text.size(); ++at) {
        if (text[at - 1] == QLatin1Char('\\'))
            continue;
        if (QStringView(text).mid(at, delimiter.size()) != delimiter)
            continue;
        if (text[at - 1].isSpace())
            continue;
        int after = at + delimiter.size();
        // "**" must not be read as the end of "*" emphasis, nor "*" as half of "**".
        if (after < text.size() && text[after] == delimiter[0])
            continue;
        if (delimiter[0] == QLatin1Char('_') && after < text.size() && text[after].isLetterOrNumber())
            continue;
        return at;
    }
    return -1;
}

QString render(const QString& text) {
    QString out;
    for (int at = 0; at < text.size();) {
        QChar c = text[at];
        if (c == QLatin1Char('\\') && at + 1 < text.size() && isPunctuation(text[at + 1])) {
            // Both characters are consumed here, so the escaped one is never looked at as markup.
            out += escaped(QStringView(text).mid(at + 1, 1));
            at += 2;
            continue;
        }
        if (c == QLatin1Char('`')) {
            int length = runLength(text, at, c);
            int close = closingBackticks(text, at + length, length);
            if (close < 0) {
                // The whole unclosed run is written at once; otherwise its tail would be tried as
                // a shorter opening run.
                out += QString(length, c);
                at += length;
                continue;
            }
            QString code = text.mid(at + length, close - at - length);
            code.replace(QLatin1Char('\n'), QLatin1Char(' '));
            // One space is taken from each end, which lets code begin or end with a backtick: two
            // backticks, " `a` " and two backticks give "`a`". Code made only of spaces keeps
            // them.
            if (code.size() >= 2 && code.startsWith(QLatin1Char(' ')) && code.endsWith(QLatin1Char(' ')) &&
                !code.trimmed().isEmpty())
                code = code.mid(1, code.size() - 2);
            out += QStringLiteral("<code>") + escaped(code) + QStringLiteral("</code>");
            at = close + length;
            continue;
        }
        if (c == QLatin1Char('*') || c == QLatin1Char('_')) {
            // An underscore after a letter or digit opens nothing, so "snake_case_name" stays as
            // written; a star may open inside a word.
            bool intraword = c == QLatin1Char('_') && at > 0 && text[at - 1].isLetterOrNumber();
            int run = runLength(text, at, c);
            // Two characters are taken as strong emphasis even from a longer run. In "***a***" the
            // closing pair is found at 5, the text between is "*a*", and the nested render makes
            // that italic inside the bold.
            if (!intraword && run >= 2) {
                QString delimiter(2, c);
                int close = closingDelimiter(text, at + 2, delimiter);
                if (close > at + 2) {
                    out += QStringLiteral("<b>") + render(text.mid(at + 2, close - at - 2)) +
                           QStringLiteral("</b>");
                    at = close + 2;
                    continue;
                }
            }
            if (!intraword && run == 1) {
                int close = closingDelimiter(text, at + 1, QString(c));
                if (close > at + 1) {
                    out += QStringLiteral("<i>") + render(text.mid(at + 1, close - at - 1)) +
                           QStringLiteral("</i>");
                    at = close + 1;
                    continue;
                }
            }
            // Nothing closed the run, so all of it is written and passed over, and its later
            // characters are not tried as openers.
            out += QString(run, c);
            at += run;
            continue;
        }
        out += escaped(QStringView(text).mid(at, 1));
        ++at;
    }
    return out;
}

} // namespace

QString html(const QString& text) {
    // HTML would fold repeated spaces into one; pre-wrap keeps them and still lets long lines
    // wrap.
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") + render(text) +
           QStringLiteral("</span>");
}

} // namespace corvanta::InlineMarkdown
