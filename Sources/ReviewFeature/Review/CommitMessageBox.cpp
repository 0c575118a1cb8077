/*
 * Paints a rounded outline in a translucent form of the palette's text colour, in place of the
 * frame's own shape.
 */
#include "ReviewFeature/Review/CommitMessageBox.h"

#include <QPainter>

namespace corvanta {

CommitMessageBox::CommitMessageBox(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
}

QColor CommitMessageBox::borderColour(const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.2f);
    return colour;
}

void CommitMessageBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(borderColour(palette()), 1));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so the half-unit inset keeps the whole stroke inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace corvanta
