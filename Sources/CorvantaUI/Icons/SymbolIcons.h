#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::SymbolIcons {

// Every symbol name the icon table knows, in table order.
std::vector<std::string> names();
// The embedded SVG of a symbol ("chevron.right", "octicon-git-merge"); none for an unknown name.
std::optional<QString> resourcePath(const std::string& name);

// The symbol drawn into a square of `side` pixels (times the ratio), tinted with `tint` as a template
// image, or in the file's own colours when there is none. A null pixmap for an unknown name.
QPixmap pixmap(const std::string& name, int side, std::optional<QColor> tint, qreal devicePixelRatio = 1);
// The symbol as an icon tinted for its modes (normal, disabled, selected) from the palette's colours.
QIcon icon(const std::string& name, const QColor& colour);

} // namespace corvanta::SymbolIcons
