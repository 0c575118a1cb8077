#pragma once

// Glyphs laid out once and stamped many times: the whitespace marks and the ruler's digits are drawn
// as one glyph run per kind, with no text layout at paint time.

#include <QFont>
#include <QGlyphRun>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QVector>
#include <optional>

class QPainter;

namespace corvanta {

struct GlyphStamp {
    QRawFont font;           // the font that holds the glyphs, a fallback font when the code font lacks them
    QVector<quint32> glyphs; // one per character of the text it was made from
    QVector<qreal> advances;

    // The glyphs of `text` in `font` when they come from one font, one glyph per UTF-16 code unit
    // or surrogate pair; none otherwise (the caller then draws text).
    static std::optional<GlyphStamp> make(const QString& text, const QFont& font);
};

// Glyphs of one font collected for one draw call.
class GlyphBatch {
public:
    void clear() {
        glyphs_.clear();
        positions_.clear();
    }
    void add(quint32 glyph, QPointF baseline) {
        glyphs_.push_back(glyph);
        positions_.push_back(baseline);
    }
    bool isEmpty() const { return glyphs_.isEmpty(); }
    const QVector<QPointF>& positions() const { return positions_; }
    // Draws the collected glyphs in the painter's pen colour.
    void draw(QPainter& painter, const QRawFont& font);

private:
    QVector<quint32> glyphs_;
    QVector<QPointF> positions_;
    QGlyphRun run_;
};

} // namespace corvanta
