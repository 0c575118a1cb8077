#pragma once

#include "Utility/BrowserStack.h"

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QWebEngineProfile;

namespace corvanta {

class BrowserPanes;
class BrowserView;
class ObservableDefaults;

// The browser tab's pages: one `BrowserView` per worktree that has shown its browser tab, all kept
// loaded, of which only the selected worktree's page shows. A page goes only when its worktree leaves
// the visited set. The pages share one persistent web profile, made when the first page is.
class BrowserLayers : public BrowserStack {
    Q_OBJECT
public:
    // `profile` gives the shared web profile; it must outlive every page.
    BrowserLayers(ObservableDefaults& defaults, std::function<QWebEngineProfile&()> profile,
                  BrowserPanes& registry, QWidget* parent = nullptr);
    // The pages share a profile of their own, stored under `dataFolder`.
    BrowserLayers(ObservableDefaults& defaults, const std::string& dataFolder, BrowserPanes& registry,
                  QWidget* parent = nullptr);
    ~BrowserLayers() override;

    void update(const std::vector<std::string>& visited, const std::optional<std::string>& selectedPath,
                bool isBrowserShown) override;

    BrowserView* page(const std::string& worktreePath) const override;
    std::vector<std::string> pagePaths() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ObservableDefaults& defaults_;
    std::function<QWebEngineProfile&()> profile_;
    BrowserPanes& registry_;
    std::map<std::string, BrowserView*> pages_;
    QWebEngineProfile* ownProfile_ = nullptr;
};

} // namespace corvanta
