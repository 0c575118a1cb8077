/*
 * Paints a square icon button by hand from its symbol, its checked, enabled and focus states and
 * the palette. The symbol and on-state setters ask for a repaint, and the paint handler reads the
 * state afresh each time. A click runs the action given at construction.
 */
#include "ReviewFeature/Review/ReviewIconButton.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"

#include <QPainter>
#include <QPainterPath>

namespace corvanta {

ReviewIconButton::ReviewIconButton(std::string symbol, const QString& help, std::function<void()> action,
                                   QWidget* parent)
    : QToolButton(parent), symbol_(std::move(symbol)) {
    setCheckable(true); // only for the selected state; presses never flip it
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setHelp(help);
    // An empty action is allowed: calling an empty std::function would throw, so the click is then
    // ignored.
    connect(this, &QToolButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void ReviewIconButton::setSymbol(const std::string& symbol) {
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void ReviewIconButton::setHelp(const QString& help) {
    help_ = help;
    setAccessibleName(help);
    hoverHelp(this, help);
}

void ReviewIconButton::setOn(bool isOn) {
    // Setting the checked state in code bypasses nextCheckState and emits no clicked signal, so
    // the action does not run.
    setChecked(isOn);
    update();
}

QSize ReviewIconButton::sizeHint() const {
    // 14 for the icon plus 4 on both sides gives a 22 by 22 button.
    return QSize(iconSide + 2 * padding, iconSide + 2 * padding);
}

void ReviewIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so it dims the fill, the icon and the focus ring alike.
    painter.setOpacity(drawnOpacity());
    const QColor accent = palette().color(QPalette::Highlight);
    if (isOn()) {
        QColor fill = accent;
        fill.setAlphaF(0.2f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(shape, fill);
    }
    const QColor tint = isOn() ? accent : InterfaceColors::secondaryLabel(palette());
    const qreal ratio = devicePixelRatioF();
    const auto image = SymbolIcons::pixmap(symbol_, iconSide, tint, ratio);
    const QRect target((width() - iconSide) / 2, (height() - iconSide) / 2, iconSide, iconSide);
    painter.drawPixmap(target, image);
    if (hasFocus()) {
        QPen pen(accent);
        pen.setWidthF(1);
        painter.setPen(pen);
        // The pen is centred on its path, so the half-pixel inset keeps the 1-wide ring inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
}

} // namespace corvanta
