/*
 * Draws a translucent rounded panel behind wrapped text, then lets the base class paint the text
 * over it.
 */
#include "CorvantaUI/RichText/CodeBlockLabel.h"

#include <QPainter>

namespace corvanta {

CodeBlockLabel::CodeBlockLabel(QWidget* parent) : WrappedTextLabel(parent) {
    setContentsMargins(padding, padding, padding, padding);
}

QColor CodeBlockLabel::panelColour(const QPalette& palette) {
    QColor colour = palette.color(QPalette::Mid);
    colour.setAlphaF(0.25f);
    return colour;
}

void CodeBlockLabel::paintEvent(QPaintEvent* event) {
    {
        // This painter lives in its own scope because it must end before the base class paints on
        // the same widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(panelColour(palette()));
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    WrappedTextLabel::paintEvent(event);
}

} // namespace corvanta
