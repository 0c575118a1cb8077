/*
 * Hosts the settings pages in a tab widget and keeps the chosen tab in the defaults store. A
 * user's tab change writes the page's tag, and a change of that key from anywhere selects the
 * matching tab through showStoredPane(). The following_ flag separates the two directions, so a
 * selection taken from the store is not written back. Tabs are added in the order of the pages
 * table, so one index serves both throughout.
 */
#include "Settings/SettingsView.h"

#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "DashboardFeature/Schedules/ScheduledPromptEditor.h"
#include "DashboardFeature/Schedules/ScheduledPromptsView.h"
#include "SessionFeature/Browser/BrowserPanes.h"
#include "SessionFeature/SessionsManager/SessionManagerView.h"
#include "Settings/AdvancedSettingsPane.h"
#include "Settings/EditorSettingsPane.h"
#include "Settings/FontFamilies.h"
#include "Settings/FontsSettingsPane.h"
#include "Settings/GeneralSettingsPane.h"
#include "Settings/LocationRow.h"
#include "Settings/NotificationsSettingsPane.h"
#include "Settings/ReviewSettingsPane.h"
#include "Settings/SoundPicker.h"
#include "Shell/AppDependencies.h"

#include <QEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace corvanta {

SettingsView::SettingsView(AppDependencies& dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(dependencies), tabs_(new QTabWidget(this)) {
    setObjectName(QStringLiteral("settingsView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    tabs_->setFixedWidth(tabWidth);
    tabs_->setDocumentMode(true);
    // Eight titled tabs fit the fixed width only with small icons and a slightly smaller title;
    // scroll arrows would hide pages.
    tabs_->setUsesScrollButtons(false);
    tabs_->setIconSize(QSize(12, 12));
    QFont titles = tabs_->tabBar()->font();
    // Scales whatever size the tab bar starts with: 10 points become 9.
    titles.setPointSizeF(titles.pointSizeF() * 0.9);
    tabs_->tabBar()->setFont(titles);
    for (const Page& page : pages)
        tabs_->addTab(makePage(page), QString::fromUtf8(page.title));
    // Needs the tabs to exist already, as it sets an icon on each by index.
    paintIcons();
    // Done before the signal is connected, so opening the settings does not write a tag.
    showStoredPane();

    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // Skips selections that showStoredPane() makes, and the index of -1 that a tab widget
        // reports when it has no current page.
        if (following_ || index < 0 || index >= static_cast<int>(pages.size()))
            return;
        dependencies_.defaults->set(paneKey, UserDefaults::Value(std::string(pages[index].tag)));
    });
    // Also runs after the write above; the tab is then already current, so selecting it again
    // changes nothing.
    dependencies_.observableDefaults->onChange(paneKey, this, [this] { showStoredPane(); });
}

std::string SettingsView::shownPane() const {
    int index = tabs_->currentIndex();
    // Gives an empty tag when no tab is current.
    return index >= 0 && index < static_cast<int>(pages.size()) ? pages[index].tag : "";
}

QWidget* SettingsView::page(const std::string& tag) const {
    for (std::size_t index = 0; index < pages.size(); ++index)
        if (tag == pages[index].tag)
            return tabs_->widget(static_cast<int>(index));
    return nullptr;
}

void SettingsView::requestCloseBrowser(UserDefaults& defaults, const std::string& worktreePath) {
    // The path is stored before the request counter goes up, so code that reacts to the counter
    // already finds the path it belongs to.
    defaults.set(closeBrowserPathKey, UserDefaults::Value(worktreePath));
    UtilityTabTarget::increment(defaults, closeBrowserRequestKey);
}

// Picks the page's widget by its tag and gives it the dependencies it needs. The widget has no
// parent yet; addTab() in the constructor takes it over.
QWidget* SettingsView::makePage(const Page& page) {
    const std::string tag = page.tag;
    auto& observable = *dependencies_.observableDefaults;
    QWidget* made = nullptr;
    if (tag == "general") {
        made = new GeneralSettingsPane(*dependencies_.dashboard, observable);
    } else if (tag == "schedules") {
        made = new ScheduledPromptsView(*dependencies_.schedules, *dependencies_.dashboard, observable);
    } else if (tag == "sessions") {
        // Copied into a local so that the callback captures the defaults pointer itself and does
        // not reach through this view.
        auto defaults = dependencies_.defaults;
        made = new SessionManagerView(
            dependencies_.service,
            [defaults](const std::string& path) { requestCloseBrowser(*defaults, path); },
            BrowserPanes::shared(), *defaults);
    } else if (tag == "fonts") {
        made = new FontsSettingsPane(observable, FontFamilies::shared());
    } else if (tag == "advanced") {
        // The lambda owns this copy of the paths and returns the same values each time, whatever
        // happens to the environment later.
        auto paths = dependencies_.environment.paths;
        made = new AdvancedSettingsPane(
            observable, [paths] { return paths; }, &chooseDirectoryWithDialog);
    } else if (tag == "review") {
        // A plain pointer that owns nothing: the dashboard must outlive the pane, which asks it
        // for launch choices through this callback.
        auto* dashboard = dependencies_.dashboard.get();
        made = new ReviewSettingsPane(
            observable, [dashboard](AgentKind agent) { return dashboard->launchChoices(agent); });
    } else if (tag == "notifications") {
        made = new NotificationsSettingsPane(observable, dependencies_.completionSound,
                                             systemSoundFileChooser());
    } else {
        // Every tag not named above ends here, so a page added to the table without its own branch
        // would show the editor settings.
        made = new EditorSettingsPane(observable);
    }
    return made;
}

void SettingsView::showStoredPane() {
    // With nothing stored, the default pane's tag goes through the same search as a stored one.
    auto stored = dependencies_.defaults->string(paneKey).value_or(defaultPane);
    int index = 0;
    for (std::size_t candidate = 0; candidate < pages.size(); ++candidate)
        if (stored == pages[candidate].tag)
            index = static_cast<int>(candidate);
    // An unknown tag shows the first page without overwriting what is stored.
    following_ = true;
    // setCurrentIndex() emits currentChanged before it returns, so the flag needs to be set only
    // around this call.
    tabs_->setCurrentIndex(index);
    following_ = false;
}

void SettingsView::paintIcons() {
    // The icons are made in a fixed colour and do not follow the palette by themselves, so
    // changeEvent() calls this again after a palette change.
    QColor colour = palette().color(QPalette::WindowText);
    for (std::size_t index = 0; index < pages.size(); ++index)
        tabs_->setTabIcon(static_cast<int>(index), SymbolIcons::icon(pages[index].symbol, colour));
}

void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintIcons();
}

} // namespace corvanta
