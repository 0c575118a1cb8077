#pragma once

// The faint marks drawn over every space ("·") and tab ("⇥") of the visible text, after the text
// itself, in the whitespace colour rather than the text colour. The two marks are laid out once per
// font and drawn again and again.

#include "ReviewFeature/Editor/GlyphStamp.h"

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
        // The same marks as glyphs, drawn in one run each; none when no single font holds one.
        std::optional<GlyphStamp> spaceGlyph;
        std::optional<GlyphStamp> tabGlyph;
    };

    // Draws the marks of the spaces and tabs in the exposed part of the view's viewport, each over
    // the position of its character, in `colour`. The marks follow the view's font.
    void drawMarks(QPainter& painter, const EditingTextView& view, const QRect& exposed,
                   const QColor& colour);

    // The same in two steps: the positions are taken before the text is drawn, while the text's
    // shaping is still at hand (drawing the text lets it go), and the marks drawn after it.
    void collectMarks(const EditingTextView& view, const QRect& exposed);
    void drawCollectedMarks(QPainter& painter, const QColor& colour);

    // Each space and tab of the view that lies in the exposed part of its viewport: the character and
    // the baseline origin of its position, in viewport coordinates.
    static void forEachWhitespace(const EditingTextView& view, const QRect& exposed,
                                  const std::function<void(char16_t, QPointF)>& visit);

    const std::optional<Symbols>& symbols() const { return symbols_; }

private:
    std::optional<Symbols> symbols_; // made at the first drawing, remade when the font changes
    GlyphBatch spaces_;
    GlyphBatch tabs_;
};

} // namespace corvanta
