#pragma once

#include <QWidget>
#include <array>
#include <string>

class QTabWidget;

namespace corvanta {

class AppDependencies;
class UserDefaults;

// The settings window's body: eight pages in tabs, built from the composition root. The tab shown
// follows "settingsPane" both ways, so whoever stores a page's tag there turns the window to it, and
// the window reopens on the page last shown.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* paneKey = "settingsPane";
    static constexpr const char* defaultPane = "general";
    static constexpr const char* closeBrowserPathKey = "closeBrowserPath";
    static constexpr const char* closeBrowserRequestKey = "closeBrowserRequest";
    static constexpr int tabWidth = 760;

    struct Page {
        const char* title;
        const char* symbol;
        const char* tag;
    };
    static constexpr std::array<Page, 8> pages{{
        {"General", "gearshape", "general"},
        {"Schedules", "calendar", "schedules"},
        {"Sessions", "terminal", "sessions"},
        {"Review", "text.bubble", "review"},
        {"Fonts", "textformat.size", "fonts"},
        {"Notifications", "bell", "notifications"},
        {"Editor", "square.and.pencil", "editor"},
        {"Advanced", "wrench.and.screwdriver", "advanced"},
    }};

    explicit SettingsView(AppDependencies& dependencies, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    // The tag of the page shown.
    std::string shownPane() const;
    // The page of a tag; none for an unknown tag.
    QWidget* page(const std::string& tag) const;

    // Asks the main window to close a worktree's browser page: the path first, then the counter, which
    // the main window watches.
    static void requestCloseBrowser(UserDefaults& defaults, const std::string& worktreePath);

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makePage(const Page& page);
    void showStoredPane();
    void paintIcons();

    AppDependencies& dependencies_;
    QTabWidget* tabs_;
    bool following_ = false;
};

} // namespace corvanta
