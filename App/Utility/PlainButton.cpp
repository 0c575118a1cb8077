/*
 * Measures and paints a flat button whose label is a title or a symbol, with an optional count
 * capsule after it. The setters store what to show and ask for a new layout; sizeHint adds up the
 * parts, and paintEvent places them from the same labelSize and badgeRect, so measuring and
 * drawing agree. The label's size is cached under its title, and whatever else changes that size
 * must reset the cache.
 */
#include "Utility/PlainButton.h"

#include "CorvantaUI/Icons/SymbolIcons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace corvanta {

namespace {

constexpr int badgeSpacing = 4;
constexpr int badgePadding = 4;

} // namespace

PlainButton::PlainButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    font_ = font();
    badgeFont_ = font();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The cached size needs no reset here: it is kept with the title it was measured for, and
// labelSize measures again when the two differ.
void PlainButton::setTitle(const QString& title) {
    setText(title);
    updateGeometry();
    update();
}

void PlainButton::setSymbol(const std::string& name) {
    symbol_ = name;
    measuredLabel_.reset();
    updateGeometry();
    update();
}

void PlainButton::setLabelFont(const QFont& font) {
    font_ = font;
    measuredLabel_.reset();
    updateGeometry();
    update();
}

void PlainButton::setPadding(QMargins padding) {
    padding_ = padding;
    updateGeometry();
    update();
}

void PlainButton::setBadge(const QString& count, const QFont& font) {
    if (badge_ == count && badgeFont_ == font)
        return;
    badge_ = count;
    badgeFont_ = font;
    updateGeometry();
    update();
}

void PlainButton::setFillsWidth(bool fills) {
    fillsWidth_ = fills;
    setSizePolicy(fills ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

// A symbol takes a square with the font's line height as its side, and the title is then not
// drawn.
QSize PlainButton::labelSize() const {
    if (measuredLabel_ && measuredLabel_->first == text())
        return measuredLabel_->second;
    QFontMetrics metrics(font_);
    QSize size = symbol_.empty() ? QSize(metrics.horizontalAdvance(text()), metrics.height())
                                 : QSize(metrics.height(), metrics.height());
    measuredLabel_ = std::pair(text(), size);
    return size;
}

// The width never falls below the height, so a short count gives a circle. At height 14, a text 5
// wide gives max(14, 5 + 8) = 14, and one 12 wide gives 20.
QSize PlainButton::badgeSize() const {
    if (badge_.isEmpty())
        return {};
    QFontMetrics metrics(badgeFont_);
    const int height = metrics.height();
    return {std::max(height, metrics.horizontalAdvance(badge_) + 2 * badgePadding), height};
}

// With the default padding, a 40 by 16 label and a 20 by 14 badge give a width of 40 + 4 + 20 + 16
// = 80 and a height of 16 + 6 = 22.
QSize PlainButton::sizeHint() const {
    QSize label = labelSize();
    QSize badge = badgeSize();
    int width = label.width() + (badge.isEmpty() ? 0 : badgeSpacing + badge.width());
    int height = std::max(label.height(), badge.height());
    return {width + padding_.left() + padding_.right(), height + padding_.top() + padding_.bottom()};
}

QRect PlainButton::badgeRect() const {
    if (badge_.isEmpty())
        return {};
    QSize badge = badgeSize();
    // The badge follows the label's measured width even when the label fills the button, so it
    // stays beside the text and does not move to the right edge.
    int left = padding_.left() + labelSize().width() + badgeSpacing;
    return {left, (height() - badge.height()) / 2, badge.width(), badge.height()};
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only enabled and disabled are told apart, so the label keeps its active colour in a window
    // that is not active.
    QColor colour =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    QRect content = rect().marginsRemoved(padding_);
    QSize label = labelSize();
    QRect labelRect(content.left(), content.top() + (content.height() - label.height()) / 2,
                    fillsWidth_ ? content.width() : label.width(), label.height());
    if (!symbol_.empty()) {
        const qreal ratio = devicePixelRatioF();
        QPixmap symbol = SymbolIcons::pixmap(symbol_, label.height(), colour, ratio);
        painter.drawPixmap(labelRect.topLeft(), symbol);
    } else {
        painter.setFont(font_);
        painter.setPen(colour);
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
    if (!badge_.isEmpty()) {
        QRectF badge = badgeRect();
        QPainterPath capsule;
        capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        painter.fillPath(capsule, QColor(0xff, 0x3b, 0x30));
        painter.setFont(badgeFont_);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, badge_);
    }
}

} // namespace corvanta
