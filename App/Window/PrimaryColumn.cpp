/*
 * Stacks a strip over a pane in a vertical layout, and floats a corner toggle and a covering page
 * above them outside that layout. The floating parts get their geometry by hand, again on each
 * resize. Each setter deletes the widget it replaces, and the covered flag decides whether pane,
 * strip and toggle are visible, also for those set later.
 */
#include "Window/PrimaryColumn.h"

#include "CorvantaDomain/Terminal/PaneLayout.h"

#include <QVBoxLayout>

namespace corvanta {

PrimaryColumn::PrimaryColumn(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("worktreeColumn"));
    setMinimumWidth(static_cast<int>(PaneLayout::primaryMinimum));
    // Filled, not see-through: the columns kept alive behind the shown one are drawn fully
    // transparent, yet their filled children still count as covering what lies under them.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

void PrimaryColumn::setPane(PrimaryPane kind, QWidget* pane) {
    // The new pane must not be the current one, which is deleted here before the other is added.
    delete pane_;
    kind_ = kind;
    pane_ = pane;
    layout()->addWidget(pane);
    pane->setVisible(!isCovered_);
    if (corner_)
        corner_->raise();
    if (covering_)
        covering_->raise();
}

void PrimaryColumn::setStrip(QWidget* strip) {
    if (strip == strip_)
        return;
    delete strip_;
    strip_ = strip;
    if (!strip)
        return;
    // Index 0 puts the strip above the pane, whichever of the two was set first.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, strip);
    strip->setVisible(!isCovered_);
}

void PrimaryColumn::setCornerToggle(QWidget* toggle) {
    if (toggle == corner_)
        return;
    delete corner_;
    corner_ = toggle;
    if (!toggle)
        return;
    toggle->setParent(this);
    toggle->setVisible(!isCovered_);
    placeCorner();
    toggle->raise();
    if (covering_)
        covering_->raise();
}

void PrimaryColumn::placeCorner() {
    if (!corner_)
        return;
    // 30 high at the top, 4 in from the trailing edge.
    const auto size = corner_->sizeHint();
    // With a column 400 wide and a 24 by 24 toggle, x is 372 and y is 3.
    const int x = layoutDirection() == Qt::RightToLeft ? 4 : width() - size.width() - 4;
    corner_->setGeometry(x, (30 - size.height()) / 2, size.width(), size.height());
}

void PrimaryColumn::setCovering(QWidget* page, bool isCovered) {
    if (page != covering_) {
        delete covering_;
        covering_ = page;
        if (page) {
            page->setParent(this);
            page->setGeometry(rect());
            page->show();
            page->raise();
        }
    }
    // The flag is independent of the page: a column can be covered, its own parts hidden, without
    // carrying a page.
    isCovered_ = isCovered;
    for (QWidget* part : {pane_.data(), strip_.data(), corner_.data()})
        if (part)
            part->setVisible(!isCovered);
}

void PrimaryColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (covering_)
        covering_->setGeometry(rect());
    placeCorner();
}

} // namespace corvanta
