#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

class BrowserView;

// The browser tab's pages as the utility pane drives them. The pages and the web engine under them
// live in the browser module, which is loaded when the first page is needed; this is all the
// application itself knows of them.
class BrowserStack : public QWidget {
public:
    using QWidget::QWidget;

    // `visited` in the order the pages stack; `isBrowserShown`: the utility pane is shown on the
    // browser tab, which makes the selected worktree's page the active one.
    virtual void update(const std::vector<std::string>& visited,
                        const std::optional<std::string>& selectedPath, bool isBrowserShown) = 0;

    virtual BrowserView* page(const std::string& worktreePath) const = 0;
    virtual std::vector<std::string> pagePaths() const = 0;
};

} // namespace corvanta
