/*
 * Fills the action set with Qt's desktop calls. The Ctrl test queries the keyboard at the moment
 * of the call, not as of the last event handled, and the results of opening and starting are not
 * passed on.
 */
#include "CorvantaUI/Foundation/DesktopActions.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>

namespace corvanta {

DesktopActions DesktopActions::system() {
    DesktopActions actions;
    actions.isCommandHeld = [] {
        return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
    };
    actions.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    actions.startDetached = [](const std::string& program, const std::vector<std::string>& arguments) {
        QStringList list;
        for (const auto& argument : arguments)
            list << QString::fromStdString(argument);
        QProcess::startDetached(QString::fromStdString(program), list);
    };
    return actions;
}

} // namespace corvanta
