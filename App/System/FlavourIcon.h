#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace corvanta {

// The application's icon, and the orange tint that tells a development copy from the installed one.
namespace FlavourIcon {

inline const QColor tint{255, 149, 0};
inline constexpr double tintAlpha = 0.55;

// The application's own icon, drawn from its SVG.
QIcon applicationIcon();
// The image with the orange laid over its opaque pixels only; transparent corners stay transparent.
QImage tinted(const QImage& image);
// Drawn on demand at each size asked for.
QIcon tinted(const QIcon& icon);
// The icon the windows show: the application's own, tinted in a development copy.
QIcon windowIcon(bool isProductionBuild);

} // namespace FlavourIcon

} // namespace corvanta
