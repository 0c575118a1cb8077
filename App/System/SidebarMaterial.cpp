/*
 * Lets the sidebar fill its own background from a palette role instead of a fixed colour.
 */
#include "System/SidebarMaterial.h"

#include <QPalette>
#include <QWidget>

namespace corvanta::SidebarMaterial {

void apply(QWidget& sidebar) {
    sidebar.setAutoFillBackground(true);
    sidebar.setBackgroundRole(QPalette::Window);
}

} // namespace corvanta::SidebarMaterial
