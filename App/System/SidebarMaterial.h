#pragma once

class QWidget;

namespace corvanta {

// The sidebar column's background: the palette's window colour, following the light or dark scheme.
namespace SidebarMaterial {

void apply(QWidget& sidebar);

} // namespace SidebarMaterial

} // namespace corvanta
