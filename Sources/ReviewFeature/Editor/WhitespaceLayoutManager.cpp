#include "ReviewFeature/Editor/WhitespaceLayoutManager.h"

#include "ReviewFeature/Editor/EditingTextView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <QTransform>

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

void WhitespaceLayoutManager::forEachWhitespace(const EditingTextView& view, const QRect& exposed,
                                                const std::function<void(char16_t, QPointF)>& visit) {
    view.forEachVisibleBlock([&](const QTextBlock& block, const QRectF& bounds) {
        if (bounds.bottom() < exposed.top())
            return true;
        if (bounds.top() > exposed.bottom())
            return false;
        const QTextLayout* layout = block.layout();
        if (!layout)
            return true;
        const QString text = block.text();
        // Only the rows in the exposed part are looked at, so a very long wrapped line costs its
        // visible rows alone.
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            const qreal top = bounds.top() + line.y();
            if (top + line.height() < exposed.top())
                continue;
            if (top > exposed.bottom())
                break;
            const int end =
                std::min<int>(line.textStart() + line.textLength(), static_cast<int>(text.size()));
            for (int position = line.textStart(); position < end; ++position) {
                const char16_t character = text[position].unicode();
                if (character == u' ' || character == u'\t')
                    visit(character, QPointF(bounds.left() + line.cursorToX(position), top + line.ascent()));
            }
        }
        return true;
    });
}

void WhitespaceLayoutManager::drawMarks(QPainter& painter, const EditingTextView& view, const QRect& exposed,
                                        const QColor& colour) {
    const QFont font = view.font();
    if (!symbols_ || symbols_->font != font)
        symbols_.emplace(font);
    const Symbols& symbols = *symbols_;

    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    forEachWhitespace(view, exposed, [&](char16_t character, QPointF baseline) {
        const QStaticText& symbol = character == u' ' ? symbols.space : symbols.tab;
        painter.drawStaticText(QPointF(baseline.x(), baseline.y() - symbols.ascent), symbol);
    });
    painter.restore();
}

} // namespace corvanta
