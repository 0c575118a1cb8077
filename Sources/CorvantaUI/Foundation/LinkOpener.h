#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Foundation/DesktopActions.h"
#include "CorvantaUI/Status/ErrorLog.h"

#include <QUrl>
#include <string>

namespace corvanta {

// Opens web links: in the built-in browser pane, or with Ctrl held in the external browser.
class LinkOpener {
public:
    LinkOpener(UserDefaults& defaults, ErrorLog& log, DesktopActions desktop);

    // Without Ctrl the text goes to the built-in browser as it is; with Ctrl only an http or https link
    // with a host opens, in the "externalBrowser" program or the desktop's default browser.
    void open(const std::string& link);
    // The handler of every link a main-window view shows: web links open through `open`; anything else
    // is reported and answered false (discarded), so that nothing else opens it either.
    bool handle(const QUrl& url);
    // Opens the text when it is a web link; answers whether it did.
    bool openWeb(const std::string& text);

    // An http or https URL (the scheme in any case) with a host.
    static bool isWebLink(const QUrl& url);

private:
    // Starts the chosen browser: a desktop entry by its "Exec" line, any other path as the program.
    void openWith(const std::string& browser, const std::string& link);

    UserDefaults& defaults_;
    ErrorLog& log_;
    DesktopActions desktop_;
};

} // namespace corvanta
