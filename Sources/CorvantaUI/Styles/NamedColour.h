#pragma once

#include <QColor>
#include <QPalette>

namespace corvanta {

// The platform's named colours the styles speak of, resolved against a palette when drawn.
enum class NamedColour { green, red, orange, purple, secondary };

QColor resolved(NamedColour colour, const QPalette& palette);

} // namespace corvanta
