/*
 * Routes a link either to the built-in browser pane, through values left in the shared defaults,
 * or to an external browser. `handle` and `openWeb` test the link first and both end in `open`,
 * which tests again on the external route because it can also be called directly.
 */
#include "CorvantaUI/Foundation/LinkOpener.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"

#include <QCoreApplication>
#include <QThread>

namespace corvanta {

LinkOpener::LinkOpener(UserDefaults& defaults, ErrorLog& log, DesktopActions desktop)
    : defaults_(defaults), log_(log), desktop_(std::move(desktop)) {}

bool LinkOpener::isWebLink(const QUrl& url) {
    auto scheme = url.scheme().toLower();
    // The host test refuses addresses such as "https:page", which have the right scheme but name
    // no server.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void LinkOpener::open(const std::string& link) {
    if (!desktop_.isCommandHeld()) {
        // The address is stored before the request is counted and the tab chosen, so a reader of
        // either finds the new link.
        defaults_.set(UtilityTabTarget::addressKey, UserDefaults::Value(link));
        UtilityTabTarget::increment(defaults_, UtilityTabTarget::requestKey);
        defaults_.set(UtilityTabTarget::key, UserDefaults::Value(UtilityTabTarget::browser));
        return;
    }
    // Strict mode does not repair malformed text; such a URL is invalid and stops at the next
    // test.
    QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    if (!isWebLink(url))
        return;
    auto browser = defaults_.string(AppSettings::externalBrowserKey).value_or("");
    if (!browser.empty())
        openWith(browser, url.toString(QUrl::FullyEncoded).toStdString());
    else
        desktop_.openUrl(url);
}

bool LinkOpener::handle(const QUrl& url) {
    // Checks for the main thread in builds with assertions, and passes when no application object
    // exists.
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
    if (isWebLink(url)) {
        open(url.toString(QUrl::FullyEncoded).toStdString());
        return true;
    }
    log_.report("Not a web link, so not opened: " + url.toString(QUrl::FullyEncoded).toStdString());
    return false;
}

bool LinkOpener::openWeb(const std::string& text) {
    if (!isWebLink(QUrl(QString::fromStdString(text), QUrl::StrictMode)))
        return false;
    open(text);
    return true;
}

} // namespace corvanta
