#include "Window/EmptyStateView.h"

#include "TerminalUI/Icons/SymbolIcons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvanta {

EmptyStateView::EmptyStateView(const std::string& symbol, const QString& title, const QString& description,
                               QWidget* parent)
    : QWidget(parent), title_(title), description_(description) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto secondary = palette().color(QPalette::PlaceholderText);

    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::pixmap(symbol, 40, secondary, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    auto headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto* body = new QLabel(description, this);
    body->setTextFormat(Qt::PlainText);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    auto bodyPalette = body->palette();
    bodyPalette.setColor(QPalette::WindowText, secondary);
    body->setPalette(bodyPalette);
    layout->addWidget(body);
    layout->addStretch(1);
}

} // namespace corvanta
