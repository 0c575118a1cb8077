/*
 * A repeating 80 ms timer advances the shared phase and requests a repaint, and the paint handler
 * fades twelve spokes by their distance behind that phase, so one turn takes 960 ms.
 */
#include "CorvantaUI/Status/Spinner.h"

#include <QPainter>

namespace corvanta {

Spinner::Spinner(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("In progress"));
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % 12;
        update();
    });
    timer_.start();
}

QSize Spinner::sizeHint() const {
    return {side_, side_};
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    double radius = std::min(width(), height()) / 2.0;
    QColor color = palette().color(QPalette::WindowText);
    for (int spoke = 0; spoke < 12; ++spoke) {
        // Adding 12 keeps the remainder from going negative: phase 2 and spoke 5 give age 9, an
        // alpha of about 0.31. The oldest spoke, age 11, stays faintly visible.
        int age = (phase_ - spoke + 12) % 12;
        color.setAlphaF(1.0 - age / 13.0);
        painter.setPen(QPen(color, std::max(1.5, radius / 4), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.rotate(30);
    }
}

} // namespace corvanta
