/*
 * Stacks a title row above a box of rows and paints the box's rounded background from the outer
 * widget. The box child serves only as a container and supplies the geometry for the painting.
 */
#include "FeedbackFeature/Configuration/FeedbackSourceGroup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace corvanta {

namespace {
// The box's own inset around the padded rows, as a group box draws it.
constexpr int inset = 6;
constexpr qreal radius = 6;
} // namespace

FeedbackSourceGroup::FeedbackSourceGroup(const QString& title, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), box_(new QWidget(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Has no parent until column->addLayout() takes it over.
    label_ = new QHBoxLayout;
    label_->setContentsMargins(0, 0, 0, 0);
    title_->setTextFormat(Qt::PlainText);
    title_->setObjectName(QStringLiteral("feedbackSourceGroupTitle"));
    label_->addWidget(title_, 0, Qt::AlignVCenter);
    // The stretch pushes an accessory added later to the trailing edge.
    label_->addStretch(1);
    column->addLayout(label_);
    column->addWidget(box_);
    rows_ = new QVBoxLayout(box_);
    // 6 + 4 makes 10 pixels on each side.
    rows_->setContentsMargins(inset + padding, inset + padding, inset + padding, inset + padding);
    rows_->setSpacing(rowSpacing);
    setAccessibleName(title);
}

void FeedbackSourceGroup::setAccessory(QWidget* accessory) {
    label_->addWidget(accessory, 0, Qt::AlignVCenter);
}

void FeedbackSourceGroup::addRow(QWidget* row) {
    rows_->addWidget(row);
}

void FeedbackSourceGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fill and edge are faint shades of the text colour, so they follow light and dark palettes.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.12);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    // Half a pixel inwards centres the one-pixel edge on whole pixels and keeps it inside the box.
    painter.drawRoundedRect(QRectF(box_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace corvanta
