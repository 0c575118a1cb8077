/*
 * A fixed-size widget that paints one symbol from the icon table, fetching the picture at each
 * paint so that a new name, palette or screen ratio takes effect.
 */
#include "CorvantaUI/Icons/Octicon.h"

#include "CorvantaUI/Icons/SymbolIcons.h"

#include <QPainter>

namespace corvanta {

Octicon::Octicon(std::string name, std::optional<QColor> colour, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), colour_(colour) {
    setFixedSize(12, 12);
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void Octicon::set(std::string name, std::optional<QColor> colour) {
    name_ = std::move(name);
    colour_ = colour;
    update();
}

void Octicon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Without a colour of its own, the icon follows the palette.
    auto tint = colour_.value_or(palette().color(foregroundRole()));
    auto picture = SymbolIcons::pixmap(name_, std::min(width(), height()), tint, devicePixelRatioF());
    // The pixmap's width is in device pixels, so it is divided by its ratio before centring in
    // widget coordinates.
    if (!picture.isNull())
        painter.drawPixmap(QPointF((width() - picture.width() / picture.devicePixelRatio()) / 2,
                                   (height() - picture.height() / picture.devicePixelRatio()) / 2),
                           picture);
}

} // namespace corvanta
