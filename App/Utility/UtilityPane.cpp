/*
 * Builds the utility pane and keeps it in step with the window's state through one method,
 * refresh, which reads the selection, the chosen tab and the pane's visibility afresh. Changes to
 * the tab setting or to window visibility call it directly. It updates the long-lived shell and
 * browser layers, then creates or deletes the layers that exist only while shown, and finally
 * fixes the stacking order. Changes to shells go out through the root view rather than being made
 * here.
 */
#include "Utility/UtilityPane.h"

#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "SessionFeature/Browser/BrowserPanes.h"
#include "Shell/AppDependencies.h"
#include "Utility/BrowserModule.h"
#include "Utility/BrowserStack.h"
#include "Utility/ErrorsPane.h"
#include "Utility/ShellLayers.h"
#include "Utility/SwitchedUtility.h"
#include "Utility/UtilityTabStrip.h"
#include "Window/RootView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <filesystem>

namespace corvanta {

namespace {

// Lays every child over its whole area; the later a child was raised, the more it covers.
class LayerStack : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Sizes children only when the stack itself is resized, so a layer added later must be given
    // its first geometry by whoever makes it.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        for (auto* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            child->setGeometry(rect());
    }
};

} // namespace

UtilityPane::UtilityPane(RootView& root, QWidget* parent) : QWidget(parent), root_(root) {
    setObjectName(QStringLiteral("utilityContent"));
    auto& dependencies = root_.dependencies();
    auto& defaults = *dependencies.observableDefaults;

    // Asks the service at each call rather than once, so a new shell gets the environment as it is
    // then.
    shellEnvironment = [this] { return root_.dependencies().service.shellEnvironment(); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("utilityHeader"));
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(4, 4, 4, 4);
    headerRow->setSpacing(4);
    // Starts without callbacks; refresh supplies them, since they depend on the selected worktree.
    strip_ = new UtilityTabStrip(nullptr, nullptr, defaults, dependencies.errorLog);
    scroller_ = new QScrollArea(header_);
    scroller_->setObjectName(QStringLiteral("utilityTabScroller"));
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setWidgetResizable(true);
    scroller_->setWidget(strip_);
    scroller_->viewport()->setAutoFillBackground(false);
    scroller_->setFixedHeight(strip_->sizeHint().height());
    headerRow->addWidget(scroller_, 1);
    trailing_ = new QHBoxLayout;
    trailing_->setContentsMargins(0, 0, 0, 0);
    trailing_->setSpacing(4);
    headerRow->addLayout(trailing_);
    headerColumn->addLayout(headerRow);
    auto* divider = new QFrame(header_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    headerColumn->addWidget(divider);
    column->addWidget(header_);

    content_ = new LayerStack(this);
    content_->setObjectName(QStringLiteral("utilityLayers"));
    column->addWidget(content_, 1);

    ShellLayers::Collaborators shellCollaborators;
    shellCollaborators.defaults = &defaults;
    shellCollaborators.services = [this] { return root_.agentTerminalServices; };
    // Reads the public member at call time, so a function assigned after construction is used, and
    // an unset one adds no variables.
    shellCollaborators.environment = [this] {
        return shellEnvironment ? shellEnvironment() : std::map<std::string, std::string>{};
    };
    shellCollaborators.change = [this](const std::function<void(ShellTabs&)>& change) {
        root_.changeShells(change);
    };
    shells_ = new ShellLayers(std::move(shellCollaborators), content_);

    defaults.onChange(UtilityTabTarget::key, this, [this] { refresh(); });
    connect(dependencies.dashboard.get(), &DashboardModel::isWindowVisibleChanged, this,
            [this] { refresh(); });
}

UtilityPane::~UtilityPane() {
    // Set first, so that a refresh set off by the deletion below returns at once instead of
    // touching layers that are going away.
    isClosing_ = true;
    // Every page goes before a profile the caller gave.
    delete browsers_;
    // The pages are deleted here rather than by QWidget's destructor, which runs only after
    // members such as browserProfile are gone.
    browsers_ = nullptr;
}

// Returns null when the module cannot supply a stack, and from then on without trying again, as
// refresh would otherwise retry at each call while there are visited pages.
BrowserStack* UtilityPane::makeBrowsers() {
    if (browsersFailed_)
        return nullptr;
    auto& dependencies = root_.dependencies();
    BrowserModule::Parts parts;
    parts.defaults = dependencies.observableDefaults.get();
    if (browserProfile)
        parts.profile = [this]() -> QWebEngineProfile& { return browserProfile(); };
    // The pages' data goes in the folder that holds the metadata file: /data/app/meta.json gives
    // /data/app.
    parts.dataFolder =
        std::filesystem::path(dependencies.environment.paths.metadataFile).parent_path().string();
    parts.registry = &BrowserPanes::shared();
    parts.parent = content_;
    auto made = BrowserModule::make(dependencies.environment.browserModule, parts);
    if (!made.stack) {
        // Told once; the other tabs work on without it.
        browsersFailed_ = true;
        dependencies.errorLog.report(made.error);
        return nullptr;
    }
    // The stack joins content_ after its layout pass, so it needs the current size now rather than
    // at the next resize.
    made.stack->setGeometry(content_->rect());
    return made.stack;
}

// Safe to call at any time is not assumed: a nested call is dropped, not queued, so a change made
// by a step below is seen only by the steps after it.
void UtilityPane::refresh() {
    if (isRefreshing_ || isClosing_)
        return;
    isRefreshing_ = true;
    auto& dashboard = *root_.dependencies().dashboard;
    const auto selection = dashboard.selection();
    std::optional<std::string> selectedPath;
    if (selection)
        selectedPath = selection->worktree.path;
    const auto chosen = UtilityTabs::make(root_.utilityTabName());
    const bool isShown = root_.showsUtilityNow();
    const bool onShell = chosen == UtilityTab::shell;
    const bool onBrowser = chosen == UtilityTab::browser;

    header_->setVisible(selection.has_value());
    // Replaced at each refresh because the callback holds the path selected at this moment;
    // without a selection it does nothing.
    strip_->setOnOpenShell([this, selectedPath] {
        if (selectedPath)
            root_.changeShells([path = *selectedPath](ShellTabs& shells) { shells.open(path); });
    });
    // Stays empty when the selected worktree has no shells, which tells the strip that there is
    // nothing to close.
    std::function<void()> closeShells;
    if (selectedPath && !root_.shells.shells(*selectedPath).empty()) {
        closeShells = [this, path = *selectedPath] {
            root_.changeShells([path](ShellTabs& shells) {
                for (const auto& shell : shells.shells(path))
                    shells.close(shell.id);
            });
        };
    }
    strip_->setOnCloseShells(std::move(closeShells));

    shells_->update(root_.shells, selectedPath, isShown && onShell && !root_.isCovered());
    shells_->setVisible(onShell);

    // A worktree gets its page the first time its browser tab is seen with the pane open.
    if (selectedPath && isShown && onBrowser)
        root_.visitedBrowsers.insert(*selectedPath);
    // Read after the insert above, so a worktree visited just now can count in this same refresh.
    const auto visited = root_.visitedBrowserPaths();
    // The browser module loads with the first page, never with the window.
    if (!browsers_ && !visited.empty())
        browsers_ = makeBrowsers();
    if (browsers_) {
        browsers_->update(visited, selectedPath, isShown && onBrowser);
        browsers_->setVisible(onBrowser);
    }

    const auto switchedTab = UtilityTabs::shown(root_.utilityTabName());
    // Both calls run on each refresh, even when their layer is not wanted, because that is how an
    // old layer gets deleted. The first needs a selection and the second needs none, so at most
    // one layer remains afterwards.
    refreshSwitched(selection, switchedTab, isShown && !onShell && !onBrowser);
    refreshUnselectedMessages(!selection && isShown && switchedTab == UtilityTab::errors);

    // Must follow the two calls above, which raise their own layers. The browser pages can stay on
    // top because they are hidden unless their tab is chosen.
    shells_->lower();
    if (browsers_)
        browsers_->raise();
    isRefreshing_ = false;
}

// Moving between the review, editor, pull-request and Messages tabs of one worktree keeps the same
// widget. Closing the pane or choosing the shell or browser tab deletes it, and the next visit
// builds new layers.
void UtilityPane::refreshSwitched(const std::optional<WorktreeItem>& selection, UtilityTab tab,
                                  bool isShown) {
    if (!selection || !isShown) {
        delete switched_;
        switched_ = nullptr;
        return;
    }
    auto& dashboard = *root_.dependencies().dashboard;
    // The target can be another worktree than the selected row, so both are passed on: the editor
    // follows the selection, the review follows the target.
    const auto target = reviewTarget(*selection, root_.conversationWorktreePath, dashboard.groups());
    const auto pullRequests = PullRequestsTarget::make(*selection, target, dashboard.groups());
    if (switched_ && switched_->selected().worktree.path != selection->worktree.path) {
        delete switched_; // another worktree: its layers start afresh
        switched_ = nullptr;
    }
    if (!switched_) {
        switched_ = new SwitchedUtility(
            factories, *selection, target, pullRequests,
            [this](QWidget* parent) { return makeMessages(parent); }, content_);
        switched_->setGeometry(content_->rect());
        switched_->show();
    } else {
        // The same worktree may have a new target or new pull-request facts; setTargets decides
        // whether to remake layers or pass the facts on.
        switched_->setTargets(target, pullRequests);
    }
    // Comes before the messages check because setTab is what makes or deletes that pane.
    switched_->setTab(tab);
    if (auto* messages = switched_->messages())
        messages->setWindowVisible(dashboard.isWindowVisible());
    switched_->raise();
}

// Serves the Messages tab when there is no worktree to build a SwitchedUtility for. The pane is
// kept across refreshes while shown and deleted as soon as a row is selected, the tab changes or
// the pane closes.
void UtilityPane::refreshUnselectedMessages(bool isShown) {
    if (!isShown) {
        delete unselectedMessages_;
        unselectedMessages_ = nullptr;
        return;
    }
    if (!unselectedMessages_) {
        unselectedMessages_ = makeMessages(content_);
        unselectedMessages_->setObjectName(QStringLiteral("unselectedMessages"));
        // Opaque like the switched layer, over the shells' empty layer.
        unselectedMessages_->setAutoFillBackground(true);
        unselectedMessages_->setBackgroundRole(QPalette::Window);
        unselectedMessages_->setGeometry(content_->rect());
        unselectedMessages_->show();
    }
    // Runs for a kept pane too, since a change of window visibility reaches it only through
    // refresh.
    unselectedMessages_->setWindowVisible(root_.dependencies().dashboard->isWindowVisible());
    unselectedMessages_->raise();
}

// Shared by both places that show messages; the parent passed in owns the new pane. The link
// handler holds the root view's dependencies by reference, so they must outlive the pane.
ErrorsPane* UtilityPane::makeMessages(QWidget* parent) const {
    auto& dependencies = root_.dependencies();
    return new ErrorsPane(
        dependencies.dashboard->isWindowVisible(), dependencies.errorLog, *dependencies.observableDefaults,
        [&dependencies](const QUrl& url) { dependencies.linkOpener.handle(url); }, parent);
}

} // namespace corvanta
