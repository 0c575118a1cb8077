/*
 * Turns mouse travel on a strip over a separator line into a new pane width, written through the
 * given getter and setter. The strip stores no width of its own: a press records a position, the
 * first move past the threshold records the starting width, and later moves recompute from both.
 * An event filter on the anchor makes the strip follow it when it moves, resizes, shows or hides.
 */
#include "Window/PaneDivider.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvanta {

PaneDivider::PaneDivider(Binding width, PaneLayout::Bounds range, bool controlsLeadingPane,
                         std::function<void()> onReset, QWidget* anchor)
    : QWidget(anchor->parentWidget()), width_(std::move(width)), range_(range),
      controlsLeadingPane_(controlsLeadingPane), onReset_(std::move(onReset)), anchor_(anchor) {
    setObjectName(anchor->objectName() + QStringLiteral("Strip"));
    setCursor(Qt::SplitHCursor);
    setToolTip(QStringLiteral("Drag to resize; double-click to restore the default width"));
    setAttribute(Qt::WA_Hover);
    anchor->installEventFilter(this);
    follow();
}

double PaneDivider::draggedWidth(double widthAtStart, double translation, PaneLayout::Bounds range,
                                 bool controlsLeadingPane) {
    // A start of 250 and a travel of +30 give 280 for a leading pane and 220 for a trailing one,
    // before the range is applied.
    const double proposed = controlsLeadingPane ? widthAtStart + translation : widthAtStart - translation;
    return std::clamp(proposed, range.lower, range.upper);
}

// Keeps the strip centred on the anchor's line and above both neighbours.
void PaneDivider::follow() {
    if (!anchor_)
        return;
    const auto line = anchor_->geometry();
    // Strip and anchor share a parent, so the geometry carries over: a line at x 200, 1 wide,
    // gives a strip at 195, 11 wide.
    setGeometry(line.x() - padding, line.y(), line.width() + 2 * padding, line.height());
    setVisible(anchor_->isVisibleTo(parentWidget()));
    raise();
}

bool PaneDivider::eventFilter(QObject* watched, QEvent* event) {
    if (watched == anchor_.data()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PaneDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(padding, 0, width() - 2 * padding, height()), palette().color(QPalette::Mid));
}

void PaneDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        pressedAt_ = event->globalPosition();
    event->accept();
}

void PaneDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_)
        return;
    const QPointF travel = event->globalPosition() - *pressedAt_;
    if (!widthAtDragStart_) {
        // Vertical travel counts here too: (6, 8) is exactly 10 and starts the drag, which then
        // applies the 6 horizontal points at once.
        if (std::hypot(travel.x(), travel.y()) < dragThreshold)
            return;
        widthAtDragStart_ = width_.get();
    }
    const double next = draggedWidth(*widthAtDragStart_, travel.x(), range_, controlsLeadingPane_);
    if (next != width_.get())
        width_.set(next);
    event->accept();
}

void PaneDivider::mouseReleaseEvent(QMouseEvent* event) {
    pressedAt_.reset();
    widthAtDragStart_.reset();
    event->accept();
}

void PaneDivider::mouseDoubleClickEvent(QMouseEvent* event) {
    // Clearing the press keeps pointer movement before the final release from dragging the width
    // just reset.
    pressedAt_.reset();
    widthAtDragStart_.reset();
    if (onReset_)
        onReset_();
    event->accept();
}

} // namespace corvanta
