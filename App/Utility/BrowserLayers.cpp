/*
 * Keeps one browser page per visited worktree, stacked on top of one another, and shows the
 * selected one. The update creates, drops, activates and raises pages to match the visited list,
 * and the map from path to page is the state the other methods work on. The web profile is asked
 * for when a page is created, so no profile is needed before the first page.
 */
#include "Utility/BrowserLayers.h"

#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "SessionFeature/Browser/BrowserProfile.h"
#include "SessionFeature/Browser/BrowserView.h"

#include <QTimer>
#include <QWebEngineProfile>

namespace corvanta {

BrowserLayers::BrowserLayers(ObservableDefaults& defaults, std::function<QWebEngineProfile&()> profile,
                             BrowserPanes& registry, QWidget* parent)
    : BrowserStack(parent), defaults_(defaults), profile_(std::move(profile)), registry_(registry) {
    setObjectName(QStringLiteral("browserLayers"));
    defaults_.onChange(UtilityTabTarget::requestKey, this, [this] {
        // A link writes the address, the request and then the browser tab: the page of the selected
        // worktree is active only once the tab has followed, so it looks after the writes are done.
        QTimer::singleShot(0, this, [this] {
            for (auto& [path, page] : pages_)
                page->takeRequest();
        });
    });
}

// Delegates with an empty profile function and sets the real one in the body. Nothing calls it in
// between, since pages are made in update.
BrowserLayers::BrowserLayers(ObservableDefaults& defaults, const std::string& dataFolder,
                             BrowserPanes& registry, QWidget* parent)
    : BrowserLayers(defaults, std::function<QWebEngineProfile&()>(), registry, parent) {
    profile_ = [this, dataFolder]() -> QWebEngineProfile& {
        // Made on the first page and reused by later ones; the destructor deletes it after the
        // pages, because a web engine profile must outlive the pages that use it.
        if (!ownProfile_)
            ownProfile_ = BrowserProfile::make(dataFolder, nullptr);
        return *ownProfile_;
    };
}

BrowserLayers::~BrowserLayers() {
    // The pages go before whoever owns the profile lets it go.
    for (auto& [path, page] : pages_)
        delete page;
    pages_.clear();
    delete ownProfile_;
}

BrowserView* BrowserLayers::page(const std::string& worktreePath) const {
    auto found = pages_.find(worktreePath);
    return found == pages_.end() ? nullptr : found->second;
}

std::vector<std::string> BrowserLayers::pagePaths() const {
    std::vector<std::string> paths;
    for (auto& [path, page] : pages_)
        paths.push_back(path);
    return paths;
}

void BrowserLayers::update(const std::vector<std::string>& visited,
                           const std::optional<std::string>& selectedPath, bool isBrowserShown) {
    // Pages no longer visited go first. The page is deleted before its entry is erased, and erase
    // returns the next entry to look at.
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (std::find(visited.begin(), visited.end(), it->first) != visited.end()) {
            ++it;
            continue;
        }
        delete it->second;
        it = pages_.erase(it);
    }
    for (const auto& path : visited) {
        // Without a selection this is false for each path, so the pages are all hidden. With the
        // browser tab closed the selected page stays visible in the stack but is inactive.
        const bool isSelected = selectedPath == path;
        const bool isActive = isSelected && isBrowserShown;
        auto* view = page(path);
        if (!view) {
            view = new BrowserView(path, isActive, defaults_.store(), profile_(), this, registry_);
            // Entered in the map at once, so a path listed twice finds this page the second time.
            // It starts with the right active state and needs its size set here, as no resize may
            // follow.
            pages_[path] = view;
            view->setGeometry(rect());
        } else if (view->isActive() != isActive) {
            view->setActive(isActive);
        }
        view->setVisible(isSelected);
        if (isSelected)
            view->raise();
    }
}

void BrowserLayers::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Hidden pages are resized too, so a later selection shows them at the right size.
    for (auto& [path, page] : pages_)
        page->setGeometry(rect());
}

} // namespace corvanta
