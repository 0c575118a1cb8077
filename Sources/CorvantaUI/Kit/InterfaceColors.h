#pragma once

#include <QColor>
#include <QPalette>

namespace corvanta::InterfaceColors {

// Dark appearance, judged from the palette: Qt 6.4 has no colour-scheme query, so a dark window
// background means a dark appearance.
bool isDark(const QPalette& palette);

// The system's named colours in the palette's appearance.
QColor red(const QPalette& palette);
QColor green(const QPalette& palette);
QColor orange(const QPalette& palette);
QColor blue(const QPalette& palette);
// Text that matters less than the main text beside it.
QColor secondaryLabel(const QPalette& palette);

} // namespace corvanta::InterfaceColors
