#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace corvanta {

// One line of a sidebar context menu: a button with its help text, or a divider.
struct SidebarMenuEntry {
    bool isDivider = false;
    QString text;
    QString help;
    // A symbol of the icon table shown before the text; none when empty.
    std::string systemImage;
    bool isEnabled = true;
    bool isDestructive = false;
    std::function<void()> action;

    static SidebarMenuEntry divider() { return SidebarMenuEntry{true, {}, {}, {}, true, false, {}}; }
};

// The entries as a menu: tooltips shown (also on disabled entries), every divider kept even between
// two others, texts shown as written ("&" is no shortcut mark). A destructive entry carries the
// property "destructive".
QMenu* makeSidebarMenu(const std::vector<SidebarMenuEntry>& entries, QWidget* parent = nullptr);

// A text as a menu or button label shows it: "&" doubled, since a single one marks a shortcut.
QString menuLabel(const QString& text);

} // namespace corvanta
