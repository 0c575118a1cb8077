/*
 * Stacks a symbol, a bold title and a wrapped description in the middle of its area. applyColours
 * runs once the labels exist and again at each palette change, so the two secondary parts follow
 * the theme while the title keeps its inherited colour.
 */
#include "Window/EmptyStateView.h"

#include "CorvantaUI/Icons/SymbolIcons.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace corvanta {

EmptyStateView::EmptyStateView(const std::string& symbol, const QString& title, const QString& description,
                               QWidget* parent)
    : QWidget(parent), symbol_(symbol), title_(title), description_(description) {
    auto* layout = new QVBoxLayout(this);
    // This stretch and the equal one at the end share the spare height, which centres the content
    // vertically.
    layout->addStretch(1);

    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_);

    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    auto headingFont = heading->font();
    // Scales with the inherited font: 10 points become 14.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    body_ = new QLabel(description, this);
    body_->setTextFormat(Qt::PlainText);
    body_->setAlignment(Qt::AlignCenter);
    body_->setWordWrap(true);
    layout->addWidget(body_);
    layout->addStretch(1);
    applyColours();
}

void EmptyStateView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Made before it joins a window, the view would otherwise keep the colours of the palette it was
    // made under: a dark symbol on a dark window.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void EmptyStateView::applyColours() {
    auto secondary = palette().color(QPalette::PlaceholderText);
    // The colour is drawn into the pixmap, so a new colour needs a new pixmap.
    icon_->setPixmap(SymbolIcons::pixmap(symbol_, 40, secondary, devicePixelRatioF()));
    auto bodyPalette = body_->palette();
    bodyPalette.setColor(QPalette::WindowText, secondary);
    // Set on the label rather than on the view, so it does not trigger the view's own changeEvent
    // again.
    body_->setPalette(bodyPalette);
}

} // namespace corvanta
