/*
 * Picks a dark or light variant of a colour from the palette passed in, judged anew on each call.
 * Nothing is cached, so a caller that keeps a colour must ask again after the palette changes.
 */
#include "CorvantaUI/Kit/InterfaceColors.h"

namespace corvanta::InterfaceColors {

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor red(const QPalette& palette) {
    return isDark(palette) ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

QColor green(const QPalette& palette) {
    return isDark(palette) ? QColor(48, 209, 88) : QColor(52, 199, 89);
}

QColor orange(const QPalette& palette) {
    return isDark(palette) ? QColor(255, 159, 10) : QColor(255, 149, 0);
}

QColor blue(const QPalette& palette) {
    return isDark(palette) ? QColor(10, 132, 255) : QColor(0, 122, 255);
}

QColor secondaryLabel(const QPalette& palette) {
    QColor text = palette.color(QPalette::WindowText);
    // The palette's own text colour is thinned rather than replaced, so it follows custom
    // palettes.
    text.setAlphaF(isDark(palette) ? 0.55 : 0.5);
    return text;
}

} // namespace corvanta::InterfaceColors
