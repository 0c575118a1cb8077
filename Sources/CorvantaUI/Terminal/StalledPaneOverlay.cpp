/*
 * Stacks a dimmed message over a button and paints its own rounded, slightly see-through
 * background. A click goes through a lambda to the callback given at construction; nothing here
 * hides or deletes the overlay afterwards.
 */
#include "CorvantaUI/Terminal/StalledPaneOverlay.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

StalledPaneOverlay::StalledPaneOverlay(std::function<void()> reattach, QWidget* parent)
    : QFrame(parent), reattach_(std::move(reattach)) {
    // Keeps the pixels outside the rounded shape unfilled, so what lies behind shows at the
    // corners.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);

    message_ = new QLabel(tr("This pane has drawn nothing from quolt"), this);
    QFont callout = message_->font();
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0); // the callout size, a step below body text
    message_->setFont(callout);
    QPalette secondary = message_->palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    secondary.setColor(QPalette::WindowText, text);
    message_->setPalette(secondary);
    message_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(message_, 0, Qt::AlignHCenter);

    button_ = new QPushButton(tr("Reattach"), this);
    button_->setToolTip(tr("Discard the quolt client and attach afresh; the session itself keeps running"));
    connect(button_, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw std::bad_function_call, so without a callback
        // a click does nothing.
        if (reattach_) {
            reattach_();
        }
    });
    layout->addWidget(button_, 0, Qt::AlignHCenter);
}

void StalledPaneOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset centres the one-pixel outline on pixels: in a 200 by 80 rect the path
    // runs from 0.5 to 199.5 across and to 79.5 down, so the stroke is not cut at the border.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.92f);
    painter.fillPath(shape, material);
    QColor edge = palette().color(QPalette::Mid);
    edge.setAlphaF(0.5f);
    painter.setPen(edge);
    painter.drawPath(shape);
}

} // namespace corvanta
