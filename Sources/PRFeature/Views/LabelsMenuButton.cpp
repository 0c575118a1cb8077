/*
 * Keeps a tool button's tag icon in the palette's text colour and leaves the menu arrow off its
 * face.
 */
#include "PRFeature/Views/LabelsMenuButton.h"

#include "CorvantaUI/Icons/SymbolIcons.h"

#include <QEvent>
#include <QStyleOptionToolButton>

namespace corvanta {

LabelsMenuButton::LabelsMenuButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(false); // bordered
    // A press opens the menu at once, so no arrow is needed to reach it.
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyIcon();
}

void LabelsMenuButton::initStyleOption(QStyleOptionToolButton* option) const {
    // The base call fills in the features, so the flag can only be cleared after it.
    QToolButton::initStyleOption(option);
    // Drawn and measured without the menu arrow.
    option->features &= ~QStyleOptionToolButton::HasMenu;
}

void LabelsMenuButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyIcon();
}

void LabelsMenuButton::applyIcon() {
    setIcon(SymbolIcons::icon("tag", palette().color(QPalette::ButtonText)));
}

} // namespace corvanta
