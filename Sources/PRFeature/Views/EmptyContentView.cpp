/*
 * Builds a centred column of symbol, title and optional detail, and keeps its colours in step with
 * the palette. The constructor creates the labels first and colours them last, because the
 * colouring writes to all three. Later palette changes run the same colouring again.
 */
#include "PRFeature/Views/EmptyContentView.h"

#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace corvanta {

EmptyContentView::EmptyContentView(QString title, std::string symbol, const UserDefaults& defaults,
                                   QWidget* parent)
    : QWidget(parent), title_(std::move(title)), symbol_(std::move(symbol)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    image_ = new QLabel(this);
    image_->setFixedSize(symbolSide, symbolSide);
    layout->addWidget(image_, 0, Qt::AlignHCenter);
    titleLabel_ = OutsideText::label(title_, this);
    titleLabel_->setFont(InterfaceStyle(defaults).font(TextStyle::title3, QFont::Bold));
    layout->addWidget(titleLabel_, 0, Qt::AlignHCenter);
    detail_ = OutsideText::label(QString(), this);
    detail_->setObjectName(QStringLiteral("emptyDetail"));
    detail_->setWordWrap(true);
    detail_->setAlignment(Qt::AlignHCenter);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detail_->setMaximumWidth(detailWidth);
    // Stays hidden until setDetail brings text, so the empty label takes no room in the layout.
    detail_->hide();
    layout->addWidget(detail_, 0, Qt::AlignHCenter);
    setAccessibleName(title_);
    applyColours();
}

void EmptyContentView::setDetail(const QString& detail) {
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
    // With title "No items" and detail "Offline" the accessible name is "No items: Offline"; an
    // empty detail restores the bare title.
    setAccessibleName(detail.isEmpty() ? title_ : title_ + QStringLiteral(": ") + detail);
}

void EmptyContentView::applyColours() {
    QColor secondary = InterfaceColors::secondaryLabel(palette());
    // The colour is fixed in the pixmap when it is made, so a new palette needs a new pixmap.
    image_->setPixmap(SymbolIcons::pixmap(symbol_, symbolSide, secondary, devicePixelRatioF()));
    QPalette colours = titleLabel_->palette();
    colours.setColor(QPalette::WindowText, secondary);
    // The palette is set on the child labels, not on this widget, so it does not trigger
    // changeEvent here again.
    titleLabel_->setPalette(colours);
    detail_->setPalette(colours);
}

void EmptyContentView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

} // namespace corvanta
