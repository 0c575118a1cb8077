/*
 * Builds the main window's content as a row of sidebar, divider and detail area, and keeps its
 * widths, title and columns in step with the stored settings and the dashboard. Stored values are
 * read afresh from the defaults store on each call; the tab memory and centre editors are also
 * held in members. A changed width or visibility key leads through an observer to applyLayout(),
 * which fits the panes to the last known window width, while dashboard signals lead to
 * updateDetail(). The constructor builds the widgets before it connects anything, because the
 * handlers use them.
 */
#include "Window/RootView.h"

#include "CorvantaDomain/Terminal/PaneLayout.h"
#include "CorvantaUI/Terminal/RetainedPane.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Editing/WaitingEdits.h"
#include "ReviewFeature/Editor/EditorPane.h"
#include "ReviewFeature/Editor/FileEditorView.h"
#include "Shell/AppDependencies.h"
#include "System/SidebarMaterial.h"
#include "Utility/PullRequestsLayer.h"
#include "Utility/ReviewLayer.h"
#include "Utility/UtilityPane.h"
#include "Window/TabMemoryText.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

// A bound number: the stored number, else (nothing stored, or not a number) the default.
double storedNumber(const UserDefaults& store, const char* key, double fallback) {
    // The type is checked before the conversion, so a width stored as the text "300" gives the
    // default, while the number 300 gives 300.0.
    auto value = store.object(key);
    return value && value->is_number() ? value->get<double>() : fallback;
}

// A switch may be stored as a boolean or as a number, and the store does the conversion for both;
// text, or nothing stored, gives the fallback.
bool storedBoolean(const UserDefaults& store, const char* key, bool fallback) {
    auto value = store.object(key);
    return value && (value->is_boolean() || value->is_number()) ? store.boolean(key) : fallback;
}

// A vertical line between two columns.
QWidget* divider(const char* name, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    // The automatic fill paints with the Window role, so the Mid colour is put into that role.
    // This works on a copy of the palette, which takes effect only through setPalette().
    auto colours = line->palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Mid));
    line->setPalette(colours);
    return line;
}

// An area that a later part of the window fills; until then it shows its background only.
QWidget* area(const char* name, QPalette::ColorRole background, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(background);
    return widget;
}

int pixels(double points, PaneLayout::Bounds bounds) {
    return static_cast<int>(std::lround(std::clamp(points, bounds.lower, bounds.upper)));
}

} // namespace

RootView::RootView(AppDependencies& dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(dependencies), dashboard_(*dependencies.dashboard) {
    setObjectName(QStringLiteral("rootView"));
    buildLayout();
    connect(&dashboard_, &DashboardModel::selectionChanged, this, [this] {
        updateTitle();
        updateDetail();
    });
    // The list holds pointers to member functions, so a signal can join it only if its signature
    // matches the others; one with other arguments needs its own connect().
    for (auto change :
         {&DashboardModel::hasLoadedChanged, &DashboardModel::groupsChanged,
          &DashboardModel::launchFailuresChanged, &DashboardModel::launchProgressesChanged,
          &DashboardModel::awaitedSessionsChanged, &DashboardModel::reattachRequestsChanged,
          &DashboardModel::showsNewSessionChanged, &DashboardModel::showsRepositoryFinderChanged})
        connect(&dashboard_, change, this, &RootView::updateDetail);
    wireSessions();
    auto& observed = *dependencies_.observableDefaults;
    // The setters only write to the store; these observers are what makes a new width or
    // visibility reach the widgets, whoever wrote it.
    for (const char* key : {sidebarWidthKey, utilityPaneWidthKey, showsUtilityPaneKey})
        observed.onChange(key, this, [this] { applyLayout(); });
}

RootView::~RootView() {
    // Tasks are told to stop before anything is taken down, since they work on this window's
    // state.
    tasks_.stop();
    // The typing of waiting edits outlives the window only in copies: the panes go after this.
    if (waiting_)
        waiting_->keepDraftsAsCopies(FileEditorView::unsavedCopiesFolder(dependencies_.service));
}

// Built once, at the first call, and shared afterwards: "finderFocusRequest.centre", then
// "finderFocusRequest.utility". The order matters to callers that go by position.
const std::vector<std::string>& RootView::finderFocusRoleKeys() {
    // Each key is made in its place: GCC 12 takes moving a short string into the list for an overrun.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> made;
        for (const char* role : {".centre", ".utility"}) {
            made.emplace_back(finderFocusRequestKey);
            made.back() += role;
        }
        return made;
    }();
    return keys;
}

UserDefaults& RootView::store() const {
    return *dependencies_.defaults;
}

// --- Bound values ----------------------------------------------------------------------------------

std::string RootView::utilityTabName() const {
    return store().string(utilityTabKey).value_or("review");
}
void RootView::setUtilityTabName(const std::string& value) {
    store().set(utilityTabKey, value);
}
bool RootView::showsUtilityPane() const {
    return storedBoolean(store(), showsUtilityPaneKey, true);
}
void RootView::setShowsUtilityPane(bool value) {
    store().set(showsUtilityPaneKey, value);
}
double RootView::sidebarWidth() const {
    return storedNumber(store(), sidebarWidthKey, 300);
}
void RootView::setSidebarWidth(double value) {
    store().set(sidebarWidthKey, value);
}
double RootView::utilityPaneWidth() const {
    // The default matches the width the RetainedPane is created with in buildLayout(), so change
    // the two together.
    return storedNumber(store(), utilityPaneWidthKey, 480);
}
void RootView::setUtilityPaneWidth(double value) {
    store().set(utilityPaneWidthKey, value);
}
std::int64_t RootView::finderFocusRequest() const {
    return store().integer(finderFocusRequestKey);
}
void RootView::setFinderFocusRequest(std::int64_t value) {
    store().set(finderFocusRequestKey, value);
}
std::int64_t RootView::editorFileRequest() const {
    return store().integer(editorFileRequestKey);
}
std::int64_t RootView::resizePanesRequest() const {
    return store().integer(resizePanesRequestKey);
}
std::int64_t RootView::newShellRequest() const {
    return store().integer(newShellRequestKey);
}
std::int64_t RootView::dashboardRefreshRequest() const {
    return store().integer(dashboardRefreshRequestKey);
}
std::int64_t RootView::pullRequestCacheRequest() const {
    return store().integer(pullRequestCacheRequestKey);
}
std::string RootView::worktreeTabs() const {
    return store().string(worktreeTabsKey).value_or("");
}
std::string RootView::centreEditorLines() const {
    return store().string(centreEditorWorktreesKey).value_or("");
}

// --- Tab memory and centre editors -----------------------------------------------------------------

void RootView::setTabMemory(std::map<std::string, std::string> tabs) {
    // `tabs` has been moved from after this line, so the text must be encoded from the member. The
    // member also keeps entries that the text cannot hold.
    rememberedTabs_ = std::move(tabs);
    store().set(worktreeTabsKey, TabMemoryText::encodeTabs(rememberedTabs_));
}

// The set is replaced before updateDetail() runs, so the columns choose by the new paths and not
// by the old ones.
void RootView::setCentreEditorPaths(std::set<std::string> paths) {
    centreEditors_ = std::move(paths);
    store().set(centreEditorWorktreesKey, TabMemoryText::encodeLines(centreEditors_));
    updateDetail(); // the columns choose the editor by this set
}

std::vector<std::string> RootView::visitedBrowserPaths() const {
    // Copied from an ordered set, so the paths come out sorted and without duplicates.
    return {visitedBrowsers.begin(), visitedBrowsers.end()};
}

std::map<std::string, std::string> RootView::decodeTabs(std::string_view text) {
    return TabMemoryText::decodeTabs(text);
}

// --- Title -------------------------------------------------------------------------------------------

QString RootView::title() const {
    // A row in repository "tools" on branch "main" gives "tools: main".
    const auto& selection = dashboard_.selection();
    if (!selection)
        return QStringLiteral("Corvanta");
    return QString::fromStdString(selection->worktree.repositoryName + ": " + selection->worktree.branch);
}

// Emits without comparing with the last title, so a listener may receive the same text twice.
void RootView::updateTitle() {
    emit titleChanged(title());
}

// --- Layout ------------------------------------------------------------------------------------------

void RootView::buildLayout() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    sidebar_ = area("sidebar", QPalette::AlternateBase, this);
    SidebarMaterial::apply(*sidebar_);
    sidebarDivider_ = divider("sidebarDivider", this);
    detail_ = area("detail", QPalette::Base, this);
    buildSidebar();
    row->addWidget(sidebar_);
    row->addWidget(sidebarDivider_);
    // Only the detail area has a stretch factor, so it takes up the width left by the fixed
    // sidebar and the divider of one pixel.
    row->addWidget(detail_, 1);

    auto* detailRow = new QHBoxLayout(detail_);
    detailRow->setContentsMargins(0, 0, 0, 0);
    detailRow->setSpacing(0);
    primary_ = area("primaryColumn", QPalette::Base, detail_);
    // Keeps the row layout from squeezing the middle column below its minimum when the utility
    // pane is wide.
    primary_->setMinimumWidth(static_cast<int>(PaneLayout::primaryMinimum));
    auto* primaryLayout = new QVBoxLayout(primary_);
    primaryLayout->setContentsMargins(0, 0, 0, 0);
    utilityDivider_ = divider("utilityDivider", detail_);
    // Collapsed, the utility pane keeps its content alive at zero width (shells, browser pages).
    utilityPane_ = new RetainedPane(
        true, 480, [](QWidget* parent) { return area("utilityPane", QPalette::Window, parent); }, detail_);
    utilityPane_->setObjectName(QStringLiteral("utilityRetainedPane"));
    // The column layout belongs on the pane's content, not on the RetainedPane, which controls its
    // own width and collapsing.
    utility_ = utilityPane_->content();
    auto* utilityColumn = new QVBoxLayout(utility_);
    utilityColumn->setContentsMargins(0, 0, 0, 0);
    utilityView_ = new UtilityPane(*this, utility_);
    // The factories are set before applyLayout() below calls refresh() on this view for the first
    // time. They capture `this`, which is sound because the view is a descendant of the window and
    // goes with it.
    utilityView_->factories.editor = [this](const WorktreeItem& selected) {
        return editorPane(selected, EditorPaneRole::utility);
    };
    // `openSettings` is tested when the link is used, not here: the application can assign it only
    // after the constructor, and so this function, has finished.
    utilityView_->factories.review = [this](const WorktreeItem& target) {
        return makeReviewLayer(dependencies_, target.worktree, [this] {
            if (openSettings)
                openSettings();
        });
    };
    utilityView_->factories.pullRequests = [this](const PullRequestsTarget& target) {
        return makePullRequestsLayer(dependencies_, target, [this] {
            if (openSettings)
                openSettings();
        });
    };
    // Passes a new target to a pull requests layer that already exists, in place of making another
    // one.
    utilityView_->factories.updatePullRequests = [this](QWidget* layer, const PullRequestsTarget& target) {
        updatePullRequestsLayer(dependencies_, layer, target);
    };
    // While the pane shows, its toggle sits at the end of the pane's own header.
    utilityView_->headerTrailing()->addWidget(utilityToggleButton());
    utilityColumn->addWidget(utilityView_);
    detailRow->addWidget(primary_, 1);
    detailRow->addWidget(utilityDivider_);
    detailRow->addWidget(utilityPane_);

    // The columns must exist before applyLayout(), which updates the detail area itself. The
    // window width is still 0 at this point; the first resize brings the real one through
    // fitPanes().
    buildColumns();
    applyLayout();
    updateDetail();
}

// Applies the stored widths as fitted to `windowWidth_` but writes nothing back to the store, so
// the observers of the width keys can call it without setting off further changes.
void RootView::applyLayout() {
    auto layout = PaneLayout::fitted(windowWidth_, sidebarWidth(), utilityPaneWidth(), showsUtilityPane());
    sidebar_->setFixedWidth(pixels(layout.sidebar, PaneLayout::sidebarRange));
    utilityPane_->setPaneWidth(pixels(layout.utility, PaneLayout::utilityRange));
    utilityPane_->setExpanded(layout.showsUtility);
    utilityDivider_->setVisible(layout.showsUtility);
    updateDetail(); // the utility toggle parks in the columns while the pane is hidden
    if (utilityView_)
        utilityView_->refresh();
}

void RootView::fitPanes(double width) {
    // Set before the store is written, because a write to a width key can lead to applyLayout(),
    // which reads this member.
    windowWidth_ = width;
    auto layout = PaneLayout::fitted(width, sidebarWidth(), utilityPaneWidth(), showsUtilityPane());
    // Writes only a width that the fitting changed, so an unchanged layout causes no
    // notifications. If a stored 300 is fitted to 260, then 260 replaces it and is the starting
    // point for the next fit.
    if (layout.sidebar != sidebarWidth())
        setSidebarWidth(layout.sidebar);
    if (layout.utility != utilityPaneWidth())
        setUtilityPaneWidth(layout.utility);
    applyLayout();
}

void RootView::evenPanes(double width) {
    // Written before the fitting, which reads it back through sidebarWidth(). It stays in force
    // even when the function returns early below, so with a hidden utility pane only the sidebar
    // is reset.
    setSidebarWidth(PaneLayout::sidebarComfortable);
    auto layout = PaneLayout::fitted(windowWidth_, sidebarWidth(), utilityPaneWidth(), showsUtilityPane());
    if (!layout.showsUtility || width <= 0)
        return;
    // The utility width is worked out from the comfortable sidebar width just stored; fitPanes()
    // then adjusts both to `width` and takes it as the window width.
    setUtilityPaneWidth(PaneLayout::defaultUtilityWidth(width, PaneLayout::sidebarComfortable));
    fitPanes(width);
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The fitting depends on the width alone, so a change of height leaves the stored widths and
    // the columns untouched.
    if (event->size().width() != event->oldSize().width())
        fitPanes(event->size().width());
}

} // namespace corvanta
