/*
 * Turns vertical drags into heights, read and written through the two callbacks of the binding. A
 * press records the pointer, a move past a small threshold fixes the base height and sends new
 * heights, and the release clears the drag state.
 */
#include "ReviewFeature/Review/MessageResizeHandle.h"

#include "CorvantaUI/Controls/ViewHelpers.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvanta {

MessageResizeHandle::MessageResizeHandle(Binding binding, QWidget* parent)
    : QWidget(parent), binding_(std::move(binding)) {
    setFixedHeight(thickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::SplitVCursor);
    hoverHelp(this, QStringLiteral("Drag to resize the commit message pane"));
}

// From a base of 200, a translation of 30.4 gives 170, and one of 150 gives 50, which is raised to
// 90.
double MessageResizeHandle::draggedHeight(double base, double translation) {
    // std::round takes halves away from zero.
    return std::clamp(std::round(base - translation), minimumHeight, maximumHeight);
}

void MessageResizeHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.15);
    painter.fillRect(QRectF(0, height() / 2, width(), 1), line);
}

void MessageResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressedAt_ = event->position();
    dragging_ = false;
    event->accept();
}

void MessageResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    QPointF translation = event->position() - *pressedAt_;
    // A press with a slight wobble changes nothing. Once the drag has begun, coming back within
    // the distance does not end it.
    if (!dragging_ && std::hypot(translation.x(), translation.y()) < minimumDragDistance)
        return;
    dragging_ = true;
    // Read once per drag and kept: the getter would return the height earlier moves have already
    // changed, and the whole translation would be taken off it again.
    double base = dragBase_.value_or(binding_.height ? binding_.height() : minimumHeight);
    dragBase_ = base;
    if (binding_.setHeight)
        binding_.setHeight(draggedHeight(base, translation.y()));
    event->accept();
}

void MessageResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    pressedAt_.reset();
    dragging_ = false;
    dragBase_.reset();
    event->accept();
}

} // namespace corvanta
