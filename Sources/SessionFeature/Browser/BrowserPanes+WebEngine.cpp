/*
 * Takes a view's render process id through the numeric overload's range check; no page gives no
 * id.
 */
#include "SessionFeature/Browser/BrowserPanes.h"

#include <QWebEnginePage>
#include <QWebEngineView>

namespace corvanta {

std::optional<std::int32_t> BrowserPanes::processIdentifier(const QWebEngineView& view) {
    const QWebEnginePage* page = view.page();
    if (page == nullptr)
        return std::nullopt;
    return processIdentifier(page->renderProcessPid());
}

} // namespace corvanta
