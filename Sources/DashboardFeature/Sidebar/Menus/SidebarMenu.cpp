#include "DashboardFeature/Sidebar/Menus/SidebarMenu.h"

#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Icons/SymbolIcons.h"

#include <QMenu>

namespace corvanta {

QString menuLabel(const QString& text) {
    auto doubled = text;
    doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return doubled;
}

QMenu* makeSidebarMenu(const std::vector<SidebarMenuEntry>& entries, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    // Each divider is part of the menu's fixed shape, also where the entries around it are absent.
    menu->setSeparatorsCollapsible(false);
    for (const auto& entry : entries) {
        if (entry.isDivider) {
            menu->addSeparator();
            continue;
        }
        auto* action = menu->addAction(menuLabel(entry.text));
        action->setToolTip(OutsideText::toolTip(entry.help));
        action->setStatusTip(entry.help);
        action->setEnabled(entry.isEnabled);
        action->setProperty("destructive", entry.isDestructive);
        if (!entry.systemImage.empty())
            action->setIcon(SymbolIcons::icon(entry.systemImage, menu->palette().color(QPalette::Text)));
        if (entry.action)
            // Run from a copy: an action may open a dialog whose event loop outlives the menu.
            QObject::connect(action, &QAction::triggered, menu, [run = entry.action] {
                auto act = run;
                act();
            });
    }
    return menu;
}

} // namespace corvanta
