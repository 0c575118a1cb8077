#include "SessionFeature/Browser/WebPane.h"

#include "SessionFeature/Browser/BrowserPanes.h"

#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace corvanta {

void WebPane::Coordinator::didCommit(const QWebEngineView& view) const {
    if (onProcess)
        onProcess(BrowserPanes::processIdentifier(view));
    QUrl url = view.url();
    if (!url.isEmpty() && onNavigate)
        onNavigate(url);
}

WebPane::WebPane(QWebEngineProfile& profile, bool isActive, ProcessCallback onProcess,
                 NavigationCallback onNavigate, QWidget* parent)
    : QWidget(parent),
      view_(new QWebEngineView(this)), coordinator_{std::move(onProcess), std::move(onNavigate)} {
    // The page belongs to the view, so it goes before the profile that the caller keeps.
    view_->setPage(new QWebEnginePage(&profile, view_));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_);
    view_->setHidden(!isActive);

    // A finished load is the first moment the web engine has committed the page and its renderer runs;
    // starts, redirects and failures are not reported.
    connect(view_->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            coordinator_.didCommit(*view_);
    });
}

WebPane::~WebPane() {
    // The view goes while the callbacks it may still report to exist.
    delete view_;
}

void WebPane::update(const std::optional<QUrl>& request, bool isActive) {
    view_->setHidden(!isActive);
    if (!request)
        return;
    QUrl shown = view_->url();
    bool same = (shown.isEmpty() && request->isEmpty()) ||
                (!shown.isEmpty() && !request->isEmpty() && shown == *request);
    if (!same)
        view_->load(*request);
}

} // namespace corvanta
