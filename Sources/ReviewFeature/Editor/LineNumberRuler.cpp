/*
 * Paints line numbers and changed-line bars beside the text view. The view's update requests
 * scroll or repaint the strip; paintEvent then takes positions from visibleLabels and gathers the
 * digits into one glyph batch, or draws each number as text when the digits cannot be stamped. The
 * label font ties these together: matchCodeSize resizes it, which makes the cached digits stale,
 * and paintEvent calls digits() before visibleLabels() so that labels are measured with the same
 * advances they are drawn with.
 */
#include "ReviewFeature/Editor/LineNumberRuler.h"

#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "ReviewFeature/Editor/EditingTextView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>

namespace corvanta {

LineNumberRuler::LineNumberRuler(EditingTextView& textView, const UserDefaults& defaults)
    : QWidget(&textView), textView_(textView), defaults_(defaults) {
    labelFont_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    labelFont_.setPointSizeF(baseLabelSize);
    labelFont_.setWeight(QFont::Normal);
    connect(&textView, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        // A vertical scroll moves the pixels already drawn, leaving only the uncovered part to
        // paint; other requests repaint the same rows over the ruler's full width.
        if (dy != 0)
            scroll(0, dy);
        else
            update(0, rect.y(), width(), rect.height());
    });
    // scale_ starts at 0, so this call sets the label size and the thickness before the view
    // receives the ruler.
    matchCodeSize();
    textView.setRuler(this);
    show();
}

void LineNumberRuler::setChangedLines(std::set<int> lines) {
    if (lines == changedLines_)
        return;
    changedLines_ = std::move(lines);
    update();
}

void LineNumberRuler::matchCodeSize() {
    const double scale = CodeStyle::pointSize(defaults_) / CodeStyle::defaultPointSize;
    // An unchanged size ends here, so the editor can call this on each update without a new
    // layout.
    if (scale == scale_)
        return;
    scale_ = scale;
    labelFont_.setPointSizeF(baseLabelSize * scale);
    // pixelWidth() derives from scale_, so the new scale is stored before the view lays the ruler
    // out.
    textView_.layOutRuler();
    update();
}

double LineNumberRuler::pixels(double points) const {
    // A point is 1/72 inch: at 96 dots per inch, 38 points are about 50.7 pixels, which
    // pixelWidth() rounds to 51.
    return points * logicalDpiY() / 72.0;
}

int LineNumberRuler::pixelWidth() const {
    return static_cast<int>(std::lround(pixels(thickness())));
}

const std::optional<GlyphStamp>& LineNumberRuler::digits() {
    // digitsMade_ also records a failed attempt, so a font without usable digits is not laid out
    // again at each paint.
    if (!digitsMade_ || digitsFont_ != labelFont_) {
        digitsMade_ = true;
        digitsFont_ = labelFont_;
        digits_ = GlyphStamp::make(QStringLiteral("0123456789"), labelFont_);
    }
    return digits_;
}

double LineNumberRuler::labelWidth(const QString& label) const {
    // This const method cannot refresh the cache, so it measures with font metrics while the
    // digits are missing or stale.
    if (!digitsMade_ || !digits_ || digitsFont_ != labelFont_)
        return QFontMetricsF(labelFont_).horizontalAdvance(label);
    double width = 0;
    for (QChar digit : label)
        width += digits_->advances[digit.unicode() - u'0'];
    return width;
}

std::vector<LineNumberRuler::Label> LineNumberRuler::visibleLabels() const {
    std::vector<Label> labels;
    const QFontMetricsF metrics(labelFont_);
    const double barWidth = pixels(changedBarWidth);
    const double labelRight = width() - pixels(labelGap);
    const double bottom = height();
    textView_.forEachVisibleBlock([&](const QTextBlock& block, const QRectF& bounds) {
        const double y = bounds.top();
        if (y > bottom)
            return false;
        // A line whose first row is above the view shows neither number nor bar.
        if (y < 0)
            return true;
        const int number = block.blockNumber() + 1;
        // The label sits on the baseline of the line's first row.
        double baseline = y + metrics.ascent();
        // Uses the code text's own ascent, so the smaller number shares its baseline; a block
        // without laid-out lines keeps the label font's ascent.
        if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0)
            baseline = y + layout->lineAt(0).y() + layout->lineAt(0).ascent();
        // Subtracting each number's own width aligns them at the right, so 9 and 10 end at the
        // same place.
        labels.push_back(Label{number, QPointF(labelRight - labelWidth(QString::number(number)), baseline),
                               changedLines_.contains(number),
                               QRectF(width() - barWidth, y, barWidth, bounds.height())});
        return true;
    });
    return labels;
}

void LineNumberRuler::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRect(rect());
    const QPalette& palette = textView_.palette();
    painter.fillRect(event->rect(), palette.color(QPalette::Base));
    painter.setFont(labelFont_);
    painter.setPen(InterfaceColors::secondaryLabel(palette));
    const QColor accent = palette.color(QPalette::Highlight);
    const auto& glyphs = digits();
    // The batch outlives a paint, so the last paint's digits must go first.
    batch_.clear();
    for (const Label& label : visibleLabels()) {
        if (label.changed)
            painter.fillRect(label.bar, accent);
        const QString text = QString::number(label.number);
        if (!glyphs) {
            painter.drawText(label.origin, text);
            continue;
        }
        QPointF at = label.origin;
        for (QChar digit : text) {
            const int index = digit.unicode() - u'0';
            batch_.add(glyphs->glyphs[index], at);
            at.rx() += glyphs->advances[index];
        }
    }
    // Draws with the stamp's font, which may be a fallback for labelFont_; glyph indexes mean
    // nothing in another font.
    if (glyphs)
        batch_.draw(painter, glyphs->font);
}

} // namespace corvanta
