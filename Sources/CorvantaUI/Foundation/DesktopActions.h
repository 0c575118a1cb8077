#pragma once

#include <QUrl>
#include <functional>
#include <string>
#include <vector>

namespace corvanta {

// What the openers ask of the desktop. Tests pass recording stand-ins.
struct DesktopActions {
    // Whether the key that sends a link or file outside the application is held: Ctrl.
    std::function<bool()> isCommandHeld;
    // Opens a URL with the desktop's default handler (a web page in the browser, a file in its application).
    std::function<void(const QUrl& url)> openUrl;
    // Starts a program with an argument list, never through a shell, without waiting for it; a program
    // that cannot be started is ignored.
    std::function<void(const std::string& program, const std::vector<std::string>& arguments)> startDetached;

    static DesktopActions system();
};

} // namespace corvanta
