/*
 * Lays a text out once to get its glyphs and advances, then draws collected glyphs in a single
 * call without further layout.
 */
#include "ReviewFeature/Editor/GlyphStamp.h"

#include <QPainter>
#include <QTextLayout>

namespace corvanta {

std::optional<GlyphStamp> GlyphStamp::make(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return std::nullopt;
    }
    // Wide enough to keep ordinary short texts from wrapping onto a second line.
    line.setLineWidth(1e6);
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    // Several runs can mean several fonts, which one raw font cannot draw; empty text has no run.
    if (runs.size() != 1)
        return std::nullopt;
    GlyphStamp stamp;
    stamp.font = runs.front().rawFont();
    stamp.glyphs = runs.front().glyphIndexes();
    const auto characters = text.toUcs4().size();
    // Callers look glyphs up by character index, which a ligature would shift; glyph 0 is the
    // font's missing-character glyph.
    if (!stamp.font.isValid() || stamp.glyphs.size() != characters || stamp.glyphs.contains(0))
        return std::nullopt;
    stamp.advances.reserve(stamp.glyphs.size());
    for (const QPointF& advance : stamp.font.advancesForGlyphIndexes(stamp.glyphs))
        stamp.advances.push_back(advance.x());
    return stamp;
}

void GlyphBatch::draw(QPainter& painter, const QRawFont& font) {
    if (glyphs_.isEmpty())
        return;
    run_.setRawFont(font);
    run_.setGlyphIndexes(glyphs_);
    run_.setPositions(positions_);
    painter.drawGlyphRun(QPointF(0, 0), run_);
}

} // namespace corvanta
