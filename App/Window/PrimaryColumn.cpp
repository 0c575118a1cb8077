#include "Window/PrimaryColumn.h"

#include "CorvantaDomain/Terminal/PaneLayout.h"

#include <QVBoxLayout>

namespace corvanta {

PrimaryColumn::PrimaryColumn(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("worktreeColumn"));
    setMinimumWidth(static_cast<int>(PaneLayout::primaryMinimum));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

void PrimaryColumn::setPane(PrimaryPane kind, QWidget* pane) {
    delete pane_;
    kind_ = kind;
    pane_ = pane;
    layout()->addWidget(pane);
    pane->setVisible(!isCovered_);
    if (covering_)
        covering_->raise();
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
    isCovered_ = isCovered;
    if (pane_)
        pane_->setVisible(!isCovered);
}

void PrimaryColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (covering_)
        covering_->setGeometry(rect());
}

} // namespace corvanta
