#include "ReviewFeature/Editor/WhitespaceLayoutManager.h"

#include "ReviewFeature/Editor/EditingTextView.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTransform>
#include <cmath>

namespace corvanta {

namespace {

QStaticText mark(char16_t character, const QFont& font) {
    QStaticText text{QString(QChar(character))};
    text.setTextFormat(Qt::PlainText);
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    text.prepare(QTransform(), font);
    return text;
}

} // namespace

WhitespaceLayoutManager::Symbols::Symbols(const QFont& font)
    : font(font), space(mark(u'\u00B7', font)), tab(mark(u'\u21E5', font)),
      ascent(QFontMetricsF(font).ascent()) {}

namespace {

using Visit = std::function<void(char16_t, QPointF)>;

// Any text: each tab and each first space of a run asks the layout where it is. Where no
// right-to-left text can be, the rest of a run of spaces advances by the step the second space shows.
void visitAnyLine(const QTextLine& line, const QString& text, int start, int end, qreal left, qreal baseline,
                  const Visit& visit) {
    bool leftToRight = true;
    for (int position = start; position < end && leftToRight; ++position)
        leftToRight = text[position].unicode() < 0x0590;
    for (int position = start; position < end; ++position) {
        const char16_t character = text[position].unicode();
        if (character == u'\t') {
            visit(character, QPointF(left + line.cursorToX(position), baseline));
            continue;
        }
        if (character != u' ')
            continue;
        int runEnd = position + 1;
        while (runEnd < end && text[runEnd] == u' ')
            ++runEnd;
        const qreal first = line.cursorToX(position);
        visit(character, QPointF(left + first, baseline));
        const qreal step = runEnd - position > 1 && leftToRight ? line.cursorToX(position + 1) - first : 0;
        for (int next = position + 1; next < runEnd; ++next) {
            const qreal x = leftToRight ? first + (next - position) * step : line.cursorToX(next);
            visit(character, QPointF(left + x, baseline));
        }
        position = runEnd - 1;
    }
}

// Printable ASCII and tabs in a fixed-pitch font: every character but a tab advances by the same
// step and a tab reaches the next stop from the row's start, so these rows need no shaping. (The text's
// own drawing lets each line's shaping go; asking the layout for positions would shape it again.)
bool isPlainLine(const QString& text, int start, int end) {
    for (int position = start; position < end; ++position) {
        const char16_t character = text[position].unicode();
        if ((character < 0x20 || character > 0x7E) && character != u'\t')
            return false;
    }
    return true;
}

// The advance of one character of plain text as the layout engine places it.
qreal plainStep(const QFont& font) {
    QTextLayout layout(QStringLiteral("xx"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? line.cursorToX(1) - line.cursorToX(0) : 0;
}

void visitPlainLine(const QTextLine& line, const QString& text, int start, int end, qreal left,
                    qreal baseline, qreal step, qreal tabStop, const Visit& visit) {
    // Tab stops are counted from the row's start, as the layout counts them, in its 1/64 units; spaces
    // left hanging past a wrapped row's width sit at its edge, as the layout puts them.
    constexpr qreal unit = 1.0 / 64;
    const qreal edge = line.width();
    auto at = [&](qreal x) { return QPointF(left + line.x() + std::min(x, edge), baseline); };
    qreal x = 0;
    for (int position = start; position < end; ++position) {
        const char16_t character = text[position].unicode();
        if (character == u'\t') {
            visit(character, at(x));
            x = (std::floor((x + unit / 2) / tabStop) + 1) * tabStop;
            continue;
        }
        if (character == u' ')
            visit(character, at(x));
        x += step;
    }
}

} // namespace

void WhitespaceLayoutManager::forEachWhitespace(const EditingTextView& view, const QRect& exposed,
                                                const Visit& visit) {
    const bool fixedPitch = QFontInfo(view.font()).fixedPitch();
    const qreal step = fixedPitch ? plainStep(view.font()) : 0;
    const qreal tabStop = view.tabStopDistance();
    const bool plainRows = step > 0 && tabStop > 0 && view.document()->defaultTextOption().tabs().isEmpty() &&
                           view.document()->defaultTextOption().alignment().testFlag(Qt::AlignLeft);
    view.forEachVisibleBlock([&](const QTextBlock& block, const QRectF& bounds) {
        if (bounds.bottom() < exposed.top())
            return true;
        if (bounds.top() > exposed.bottom())
            return false;
        const QTextLayout* layout = block.layout();
        if (!layout)
            return true;
        const QString text = block.text();
        const bool leftToRight = block.textDirection() == Qt::LeftToRight;
        // Only the rows in the exposed part are looked at, so a very long wrapped line costs its
        // visible rows alone.
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            const qreal top = bounds.top() + line.y();
            if (top + line.height() < exposed.top())
                continue;
            if (top > exposed.bottom())
                break;
            const int start = line.textStart();
            const int end = std::min<int>(start + line.textLength(), static_cast<int>(text.size()));
            const qreal baseline = top + line.ascent();
            if (plainRows && leftToRight && isPlainLine(text, start, end))
                visitPlainLine(line, text, start, end, bounds.left(), baseline, step, tabStop, visit);
            else
                visitAnyLine(line, text, start, end, bounds.left(), baseline, visit);
        }
        return true;
    });
}

void WhitespaceLayoutManager::collectMarks(const EditingTextView& view, const QRect& exposed) {
    const QFont font = view.font();
    if (!symbols_ || symbols_->font != font)
        symbols_.emplace(font);
    const Symbols& symbols = *symbols_;
    spaces_.clear();
    tabs_.clear();
    forEachWhitespace(view, exposed, [&](char16_t character, QPointF baseline) {
        const bool isSpace = character == u' ';
        const auto& glyph = isSpace ? symbols.spaceGlyph : symbols.tabGlyph;
        (isSpace ? spaces_ : tabs_).add(glyph ? glyph->glyphs.front() : 0, baseline);
    });
}

void WhitespaceLayoutManager::drawCollectedMarks(QPainter& painter, const QColor& colour) {
    if (!symbols_)
        return;
    const Symbols& symbols = *symbols_;
    painter.save();
    painter.setFont(symbols.font);
    painter.setPen(colour);
    auto draw = [&](GlyphBatch& batch, const std::optional<GlyphStamp>& glyph, const QStaticText& text) {
        if (glyph) {
            batch.draw(painter, glyph->font);
            return;
        }
        for (const QPointF& baseline : batch.positions())
            painter.drawStaticText(QPointF(baseline.x(), baseline.y() - symbols.ascent), text);
    };
    draw(spaces_, symbols.spaceGlyph, symbols.space);
    draw(tabs_, symbols.tabGlyph, symbols.tab);
    painter.restore();
}

void WhitespaceLayoutManager::drawMarks(QPainter& painter, const EditingTextView& view, const QRect& exposed,
                                        const QColor& colour) {
    collectMarks(view, exposed);
    drawCollectedMarks(painter, colour);
}

} // namespace corvanta
