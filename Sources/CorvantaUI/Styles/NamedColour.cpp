/*
 * Turns a colour name into a concrete colour for the palette passed in, keeping nothing between
 * calls, so a new palette takes effect at the next call. Purple alone has its light and dark
 * values here.
 */
#include "CorvantaUI/Styles/NamedColour.h"

#include "CorvantaUI/Kit/InterfaceColors.h"

namespace corvanta {

QColor resolved(NamedColour colour, const QPalette& palette) {
    switch (colour) {
    case NamedColour::green:
        return InterfaceColors::green(palette);
    case NamedColour::red:
        return InterfaceColors::red(palette);
    case NamedColour::orange:
        return InterfaceColors::orange(palette);
    case NamedColour::purple:
        return InterfaceColors::isDark(palette) ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case NamedColour::secondary:
        return InterfaceColors::secondaryLabel(palette);
    }
    return palette.color(QPalette::WindowText);
}

} // namespace corvanta
