/*
 * Turns a line of source into styled runs: `CodeHighlighter` splits it into tokens, and each
 * non-plain token takes its foreground from a table of light and dark shades. The colours are
 * written into the runs as they are made, so a later palette change does not reach text already
 * built.
 */
#include "CorvantaUI/Highlighting/HighlightedLine.h"

#include "CorvantaUI/Highlighting/CodeHighlighter.h"

#include <QGuiApplication>

namespace corvanta::HighlightedLine {

namespace {

bool isDark(const QPalette& palette) {
    // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

StyledText text(std::string_view line, std::optional<SyntaxLanguage> language) {
    StyledText result;
    auto palette = QGuiApplication::palette();
    for (auto& token : CodeHighlighter::tokens(line, language)) {
        QTextCharFormat format;
        if (token.kind != SyntaxToken::Kind::plain)
            format.setForeground(colour(token.kind, palette));
        result.append(QString::fromStdString(token.text), format);
    }
    return result;
}

QColor colour(SyntaxToken::Kind kind, const QPalette& palette) {
    auto dark = isDark(palette);
    switch (kind) {
    case SyntaxToken::Kind::keyword:
        return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case SyntaxToken::Kind::string:
        return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case SyntaxToken::Kind::comment:
        return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case SyntaxToken::Kind::number:
        return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case SyntaxToken::Kind::plain:
        break;
    }
    // Reached by plain, which breaks out of the switch.
    return palette.color(QPalette::Text);
}

} // namespace corvanta::HighlightedLine
