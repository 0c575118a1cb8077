/*
 * Wraps a row's content in a widget that paints the selection behind it, fades it during deletion
 * and turns a left-button release into a callback. One setter holds the three flags that painting,
 * fading and clicking depend on, and it repaints only when one of them changes.
 */
#include "DashboardFeature/Sidebar/Rows/SidebarRow.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvanta {

namespace {
constexpr int leadingIndent = 12;
constexpr qreal cornerRadius = 5;
} // namespace

// The effect is installed once but kept disabled, so rows that are not being deleted are drawn
// directly and not through an offscreen image.
SidebarRow::SidebarRow(WorktreeRowView* content, std::function<void()> onClick, QWidget* parent)
    : QWidget(parent), content_(content), onClick_(std::move(onClick)),
      dimming_(new QGraphicsOpacityEffect(this)) {
    auto* layout = new QHBoxLayout(this);
    // Content starts at 12 + 6 = 18, which is 6 inside the highlight's left edge at 12.
    layout->setContentsMargins(leadingIndent + 6, 3, 6, 3);
    layout->addWidget(content_);
    dimming_->setOpacity(1);
    dimming_->setEnabled(false);
    setGraphicsEffect(dimming_);
}

bool SidebarRow::setState(bool isSelected, bool isEmphasized, bool isDeleting) {
    if (isSelected == isSelected_ && isEmphasized == isEmphasized_ && isDeleting == isDeleting_)
        return false;
    isSelected_ = isSelected;
    isEmphasized_ = isEmphasized;
    isDeleting_ = isDeleting;
    dimming_->setEnabled(isDeleting);
    dimming_->setOpacity(isDeleting ? deletingOpacity : 1);
    // Emphasis reaches the content only together with selection, since otherwise there is no
    // highlight behind it.
    content_->setEmphasized(isSelected && isEmphasized);
    update();
    return true;
}

QColor SidebarRow::highlightFill() const {
    if (!isSelected_)
        return Qt::transparent;
    // The palette's two highlight groups stand for the emphasized and the unemphasized selection.
    return palette().color(isEmphasized_ ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
}

void SidebarRow::paintEvent(QPaintEvent*) {
    const auto fill = highlightFill();
    if (fill.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect().adjusted(leadingIndent, 0, 0, 0)), cornerRadius, cornerRadius);
    painter.fillPath(shape, fill);
}

// A press dragged off the row and released outside does nothing. The base handler runs after the
// callback, so the callback must not delete the row directly.
void SidebarRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !isDeleting_ &&
        onClick_)
        onClick_();
    QWidget::mouseReleaseEvent(event);
}

} // namespace corvanta
