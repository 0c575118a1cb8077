#include "Intents/WindowActivation.h"

#include <QGuiApplication>
#include <QWidget>

namespace corvanta {

void activate(QWidget& window, const std::string& activationToken) {
    // Qt's Wayland window hands this variable's token to xdg-activation when it asks for focus.
    if (!activationToken.empty() && QGuiApplication::platformName() == QStringLiteral("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace corvanta
