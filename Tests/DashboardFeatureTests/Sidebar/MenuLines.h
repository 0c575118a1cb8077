#pragma once
// A context menu as the user meets it, one line per entry: "—" for a divider, else the text and the
// help, with marks for a disabled ("[off]") or destructive ("[destructive]") entry.

#include <QAction>
#include <QMenu>
#include <string>
#include <vector>

namespace corvanta::testing {

inline std::vector<std::string> menuLines(const QMenu* menu) {
    std::vector<std::string> lines;
    for (const auto* action : menu->actions()) {
        if (action->isSeparator()) {
            lines.emplace_back("—");
            continue;
        }
        auto line = action->text().toStdString() + " | " + action->toolTip().toStdString();
        if (!action->isEnabled())
            line += " [off]";
        if (action->property("destructive").toBool())
            line += " [destructive]";
        lines.push_back(line);
    }
    return lines;
}

inline QAction* menuAction(const QMenu* menu, const QString& text) {
    for (auto* action : menu->actions())
        if (!action->isSeparator() && action->text() == text)
            return action;
    return nullptr;
}

} // namespace corvanta::testing
