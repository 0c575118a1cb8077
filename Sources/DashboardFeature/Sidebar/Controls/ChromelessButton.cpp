/*
 * A button that paints nothing itself and takes its size from the layout its callers fill.
 */
#include "DashboardFeature/Sidebar/Controls/ChromelessButton.h"

#include <QHBoxLayout>

namespace corvanta {

ChromelessButton::ChromelessButton(QWidget* parent)
    : QAbstractButton(parent), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
    setFocusPolicy(Qt::TabFocus);
}

QSize ChromelessButton::sizeHint() const {
    return layout_->sizeHint();
}

QSize ChromelessButton::minimumSizeHint() const {
    return layout_->minimumSize();
}

// QAbstractButton leaves this pure virtual; the child widgets paint themselves.
void ChromelessButton::paintEvent(QPaintEvent*) {}

} // namespace corvanta
