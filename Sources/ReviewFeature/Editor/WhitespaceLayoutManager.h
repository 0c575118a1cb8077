#pragma once

// The faint marks drawn over every space ("·") and tab ("⇥") of the visible text, after the text
// itself, in the whitespace colour rather than the text colour. The two marks are laid out once per
// font and drawn again and again.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QStaticText>
#include <functional>
#include <optional>

class QPainter;

namespace corvanta {

class EditingTextView;

class WhitespaceLayoutManager {
public:
    struct Symbols {
        explicit Symbols(const QFont& font);

        QFont font;        // the code font the marks were made with
        QStaticText space; // U+00B7 MIDDLE DOT
        QStaticText tab;   // U+21E5 RIGHTWARDS ARROW TO BAR
        qreal ascent = 0;
    };

    // Draws the marks of the spaces and tabs in the exposed part of the view's viewport, each over
    // the position of its character, in `colour`. The marks follow the view's font.
    void drawMarks(QPainter& painter, const EditingTextView& view, const QRect& exposed,
                   const QColor& colour);

    // Each space and tab of the view that lies in the exposed part of its viewport: the character and
    // the baseline origin of its position, in viewport coordinates.
    static void forEachWhitespace(const EditingTextView& view, const QRect& exposed,
                                  const std::function<void(char16_t, QPointF)>& visit);

    const std::optional<Symbols>& symbols() const { return symbols_; }

private:
    std::optional<Symbols> symbols_; // made at the first drawing, remade when the font changes
};

} // namespace corvanta
