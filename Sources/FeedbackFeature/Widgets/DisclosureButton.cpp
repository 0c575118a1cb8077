/*
 * A checkable tool button that shows its state through its icon alone. The toggled signal and
 * changes of palette, font or enabled state all lead to applyStyle, which draws the chevron anew,
 * because a finished pixmap does not follow any of them.
 */
#include "FeedbackFeature/Widgets/DisclosureButton.h"

#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"

#include <QEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace corvanta {

DisclosureButton::DisclosureButton(const QString& title, QWidget* parent) : QToolButton(parent) {
    setText(title);
    setCheckable(true);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::toggled, this, [this] { applyStyle(); });
    applyStyle();
}

void DisclosureButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::EnabledChange)
        applyStyle();
}

void DisclosureButton::paintEvent(QPaintEvent*) {
    // Open or folded, the heading is drawn flat: the chevron alone tells the state.
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Only this local option is altered, so the style paints no pressed look while isChecked()
    // keeps its value.
    option.state &= ~(QStyle::State_On | QStyle::State_Sunken);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void DisclosureButton::applyStyle() {
    // The chevron scales with the font but not below 8 pixels: a height of 16 gives 12, one of 10
    // gives 8.
    const int side = std::max(8, fontMetrics().height() - 4);
    QColor colour = InterfaceColors::secondaryLabel(palette());
    // Halves whatever opacity the colour has, so 0.5 becomes 0.25.
    if (!isEnabled())
        colour.setAlphaF(colour.alphaF() * 0.5);
    setIcon(QIcon(SymbolIcons::pixmap(isChecked() ? "chevron.down" : "chevron.right", side, colour,
                                      devicePixelRatioF())));
    setIconSize(QSize(side, side));
}

} // namespace corvanta
