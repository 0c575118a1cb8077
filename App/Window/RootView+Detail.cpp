// The detail area: the worktree columns with the pane each row's state calls for, the page that
// covers them, the column shown with no selected row, and the two dividers' default widths.

#include "CorvantaUI/Panes/QuoltAttachChannel.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "DashboardFeature/Finder/RepositoryFinderPane.h"
#include "DashboardFeature/Launch/CreateSessionPane.h"
#include "DashboardFeature/Launch/LaunchFailureView.h"
#include "DashboardFeature/Launch/NewSessionPane.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "ReviewFeature/Editor/EditorPane.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "Shell/AppDependencies.h"
#include "Utility/UtilityPane.h"
#include "Window/AgentTerminalView.h"
#include "Window/EmptyStateView.h"
#include "Window/PaneDivider.h"
#include "Window/PrimaryColumn.h"
#include "Window/RootView.h"

#include <QCoroTimer>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QSizePolicy>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace corvanta {

namespace {

// These names also serve as identity: updateDetail and refreshColumn compare them with the object
// name of the page in place to decide whether it can stay.
constexpr const char* newSessionPageName = "newSessionPage";
constexpr const char* repositoryFinderPageName = "repositoryFinderPage";

// A layer that stands in for a pane another part of the window provides; it shows a title, and a line
// of outside text (plain) when there is one.
QWidget* standInLayer(const char* name, const QString& title, const std::string& detail = {}) {
    auto* layer = new QWidget;
    layer->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(layer);
    column->setContentsMargins(20, 60, 20, 20);
    column->setSpacing(8);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, layer);
        heading->setTextFormat(Qt::PlainText);
        auto font = heading->font();
        font.setPointSizeF(font.pointSizeF() * 1.3);
        font.setBold(true);
        heading->setFont(font);
        column->addWidget(heading);
    }
    if (!detail.empty()) {
        auto* line = new QLabel(QString::fromStdString(detail), layer);
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->setMaximumWidth(560);
        column->addWidget(line);
    }
    // Takes the spare height, so the text stays at the top; without title and detail the layer is
    // simply blank.
    column->addStretch(1);
    return layer;
}

// Placeholders of the panes of other issues, one each, so each is replaced in one place.
// The failed launch of a placeholder row, at most 560 wide at the leading edge, 40 more at the top.
QWidget* launchFailureLayer(const WorktreeItem& row, const LaunchFailure& failure, DashboardModel& model) {
    auto* layer = new QWidget;
    layer->setObjectName(QStringLiteral("launchFailure"));
    auto* layout = new QVBoxLayout(layer);
    auto margin = layer->style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    layout->setContentsMargins(margin, margin + 40, margin, margin);
    auto* view = new LaunchFailureView(row.worktree, failure, &model, true, layer);
    view->setMaximumWidth(560);
    // Aligned, a view is as wide as its hint, which a wrapped message keeps narrow: stretched at the
    // leading edge, it takes the width up to its limit and the message its full height.
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* leading = new QHBoxLayout;
    leading->setContentsMargins(0, 0, 0, 0);
    leading->addWidget(view, 1);
    leading->addStretch(0);
    layout->addLayout(leading);
    layout->addStretch(1);
    return layer;
}
// Resumes on a later turn of the event loop: an action that replaces the pane it was started from
// must not do so inside that pane's own click.
QCoro::Task<> nextTurn() {
    // A local of the coroutine, so it lives in the suspended frame until its timeout resumes the
    // caller.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
}
QWidget* newSessionLayer(DashboardModel& model, ObservableDefaults& defaults) {
    auto* pane = new NewSessionPane(model, defaults);
    pane->setObjectName(QString::fromLatin1(newSessionPageName));
    return pane;
}
QWidget* repositoryFinderLayer(DashboardModel& model, const UserDefaults& defaults) {
    auto* finder = new RepositoryFinderPane(model, defaults);
    finder->setObjectName(QString::fromLatin1(repositoryFinderPageName));
    return finder;
}
QWidget* emptyLayer(const char* name) {
    return standInLayer(name, QString());
}

} // namespace

// --- Building -----------------------------------------------------------------------------------------

void RootView::buildColumns() {
    // Filled before the columns are created, because making a column can reach agentTerminal,
    // which passes these services to the new view.
    agentTerminalServices = TerminalPaneServices{
        &dependencies_.errorLog,
        [this](const std::string& link) { dependencies_.linkOpener.open(link); },
        QuoltAttachChannel::factory(),
        bootClockDeadlines(),
    };
    WorktreePanes::Content content;
    // A new column is filled completely before it gets its parent; later readings go through
    // update, which changes the same column in place.
    content.make = [this](const WorktreeItem& row, bool isSelected, QWidget* parent) -> QWidget* {
        auto* column = primaryColumn(row, isSelected);
        column->setParent(parent);
        return column;
    };
    content.update = [this](QWidget& pane, const WorktreeItem& row, bool isSelected) {
        if (auto* column = qobject_cast<PrimaryColumn*>(&pane))
            refreshColumn(*column, row, isSelected);
    };
    columns_ = new WorktreePanes(listedRows(), dashboard_.selection(), std::move(content), primary_);
    columns_->setObjectName(QStringLiteral("worktreeColumns"));
    primary_->layout()->addWidget(columns_);

    // A sibling of columns_ in the same layout; updateDetail shows one of the two at a time,
    // depending on whether a row is selected.
    unselected_ = new QWidget(primary_);
    unselected_->setObjectName(QStringLiteral("unselectedColumn"));
    auto* layer = new QVBoxLayout(unselected_);
    layer->setContentsMargins(0, 0, 0, 0);
    primary_->layout()->addWidget(unselected_);

    // The dividers lie over the 1-pixel lines the row keeps for them.
    sidebarStrip_ = new PaneDivider(
        {[this] { return sidebarWidth(); }, [this](double w) { setSidebarWidth(w); }},
        PaneLayout::sidebarRange, true, [this] { resetSidebarWidth(); }, sidebarDivider_);
    // The utility pane lies after its line, hence false: dragging 20 to the left makes it 20
    // wider.
    utilityStrip_ = new PaneDivider(
        {[this] { return utilityPaneWidth(); }, [this](double w) { setUtilityPaneWidth(w); }},
        PaneLayout::utilityRange, false, [this] { resetUtilityWidth(); }, utilityDivider_);
    dependencies_.observableDefaults->onChange(utilityTabKey, this, [this] { utilityTabChanged(); });
}

std::vector<WorktreeItem> RootView::listedRows() const {
    // Flattens the groups into one list, keeping the order of the groups and of the rows within
    // each.
    std::vector<WorktreeItem> rows;
    for (const auto& group : dashboard_.groups())
        rows.insert(rows.end(), group.items.begin(), group.items.end());
    return rows;
}

bool RootView::isCovered() const {
    return dashboard_.showsNewSession() || dashboard_.showsRepositoryFinder();
}

// Builds a new page on each call and leaves it without a parent, so the caller has to place it.
// New session is tested before the finder, the same order as in the names wanted by updateDetail
// and refreshColumn; if the orders differed while both flags were set, the page found would never
// match the name wanted and would be rebuilt on each update.
QWidget* RootView::coveringPage() {
    if (dashboard_.showsNewSession())
        return newSessionLayer(dashboard_, *dependencies_.observableDefaults);
    if (dashboard_.showsRepositoryFinder())
        return repositoryFinderLayer(dashboard_, store());
    return nullptr;
}

// --- Updating -----------------------------------------------------------------------------------------

void RootView::updateDetail() {
    // Nothing to update until buildColumns has run.
    if (!columns_)
        return;
    // Comes before the refresh of the utility view, so that the view already sees the remembered
    // tab and no longer the conversation focused under the previous row.
    selectedPathChanged();
    utilityView_->refresh();
    auto rows = listedRows();
    // The selected row as the latest reading lists it, so its column follows its state.
    auto selection = dashboard_.selection();
    // Matches by id and takes over the listed row. If no listed row has that id, the dashboard's
    // own copy stays selected.
    if (selection)
        for (const auto& row : rows)
            if (row.id() == selection->id())
                selection = row;
    // The rows may be moved away here because the selection holds its own copy of its row.
    columns_->setRows(std::move(rows), selection);
    columns_->setVisible(selection.has_value());
    unselected_->setVisible(!selection);
    if (selection)
        return;

    // The unselected column: the covering page, else the first reading's progress, else the empty state.
    const QString wanted = dashboard_.showsNewSession() ? QString::fromLatin1(newSessionPageName)
                           : dashboard_.showsRepositoryFinder()
                               ? QString::fromLatin1(repositoryFinderPageName)
                           : dashboard_.hasLoaded() ? QStringLiteral("noWorktreeSelected")
                                                    : QStringLiteral("readingProgress");
    // A page that already has the wanted name stays as it is, so a repeated reading neither
    // rebuilds it nor loses what was typed into it.
    auto* layout = unselected_->layout();
    if (auto* item = layout->itemAt(0); item && item->widget() && item->widget()->objectName() == wanted)
        return;
    // Taking an item out of a layout does not delete its widget, so both are deleted.
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* shown = isCovered() ? coveringPage() : unselectedDetail();
    // The page from unselectedDetail gets its name here; without it the check above would miss it
    // and rebuild it on the next update.
    shown->setObjectName(wanted);
    layout->addWidget(shown);
}

QWidget* RootView::unselectedDetail() {
    if (!dashboard_.hasLoaded())
        return LaunchProgressView::waiting(QStringLiteral("Reading repositories, worktrees and sessions…"),
                                           QStringLiteral("`git worktree list` for each repository and "
                                                          "`quolt api snapshot`"));
    return new EmptyStateView("rectangle.stack", QStringLiteral("No worktree selected"),
                              QStringLiteral("Pick a worktree on the left or create a session."));
}

// Gathers what choosePrimaryPane needs from three sources: the row itself, the dashboard's
// collections keyed by worktree path, and the window's own notes on resuming, starting and centre
// editors. It decides nothing about precedence, so several facts may be true together.
PrimaryFacts RootView::primaryFacts(const WorktreeItem& row) const {
    const auto& path = row.worktree.path;
    PrimaryFacts facts;
    facts.isHostDirectory = row.worktree.isHostDirectory;
    facts.isPlaceholder = row.isPlaceholder();
    facts.hasLaunchFailure = dashboard_.launchFailures().contains(path);
    facts.isResuming = resumingIn == path;
    facts.isAwaitingSession = dashboard_.awaitedSessions().contains(path);
    facts.hasSession = row.session.has_value();
    // Being listed is not enough: the row must also be one whose centre can show an editor at this
    // moment.
    facts.showsCentreEditor = centreEditors_.contains(path) && centreCanShowEditor(row);
    // The main checkout is the worktree that lies at the repository's own path.
    facts.isMainCheckout = path == row.worktree.repositoryPath;
    facts.isStartingHere = startingIn.contains(path);
    facts.hasPastSessions = !row.pastSessions.empty();
    return facts;
}

PrimaryColumn* RootView::primaryColumn(const WorktreeItem& row, bool isSelected) {
    // A new column has no kind yet, so refreshColumn finds a difference and always gives it a
    // pane.
    auto* column = new PrimaryColumn;
    refreshColumn(*column, row, isSelected);
    return column;
}

// Brings one column up to date with the least replacement: the pane is kept where it can be, then
// the covering page is matched by name, then the strip is refreshed. Columns that are not selected
// pass through here too.
void RootView::refreshColumn(PrimaryColumn& column, const WorktreeItem& row, bool isSelected) {
    const auto kind = choosePrimaryPane(primaryFacts(row));
    // Set only when the column shows an agent's terminal already and is to go on showing one.
    auto* terminal = kind == PrimaryPane::agentTerminal && column.kind() == kind
                         ? qobject_cast<AgentTerminalView*>(column.pane())
                         : nullptr;
    if (terminal && terminal->sessionName() == row.session->name) {
        // The same session keeps its terminal and attach process across readings.
        terminal->update(agentTerminalState(*row.session, row.worktree.path, isSelected && !isCovered()));
    } else if (kind != column.kind() || kind == PrimaryPane::agentTerminal) {
        // For an agent's terminal this point means another session, say from "a" to "b", and the
        // kind alone would not reveal it. Panes of the other kinds stay in place as long as the
        // kind does.
        column.setPane(kind, primary(row, isSelected));
    }
    // A kept form keeps what the user typed; its header follows the branch the worktree is on now.
    if (auto* form =
            kind == PrimaryPane::startForm ? qobject_cast<CreateSessionPane*>(column.pane()) : nullptr)
        form->setWorktree(row.worktree);

    // Only the selected column carries the covering page.
    const bool covered = isCovered();
    QWidget* page = column.coveringPage();
    const QString wanted = !isSelected                    ? QString()
                           : dashboard_.showsNewSession() ? QString::fromLatin1(newSessionPageName)
                           : dashboard_.showsRepositoryFinder()
                               ? QString::fromLatin1(repositoryFinderPageName)
                               : QString();
    // A null page makes setCovering delete the one the column had. The covered flag still goes
    // along, so a column that is not selected hides its own pane while a page is open elsewhere.
    if (wanted.isEmpty())
        page = nullptr;
    else if (!page || page->objectName() != wanted)
        page = coveringPage();
    column.setCovering(page, covered);
    refreshStrip(column, row);
}

// Builds the pane for a row from scratch, without a parent; PrimaryColumn::setPane takes it into
// its layout. The case is chosen again from the same facts refreshColumn has just used, so the
// pane agrees with the kind recorded beside it.
QWidget* RootView::primary(const WorktreeItem& row, bool isSelected) {
    const auto& path = row.worktree.path;
    switch (choosePrimaryPane(primaryFacts(row))) {
    case PrimaryPane::hostEditor: {
        auto* pane = editorPane(row, EditorPaneRole::centre);
        pane->setObjectName(QStringLiteral("hostEditor"));
        return pane;
    }
    case PrimaryPane::centreEditor:
        return centreEditor(row);
    case PrimaryPane::launchFailure:
        // The lookup finds its entry: this case is chosen only if launchFailures contains the
        // path.
        return launchFailureLayer(row, dashboard_.launchFailures().at(path), dashboard_);
    case PrimaryPane::launchProgress: {
        // A placeholder may have no recorded progress yet; it then starts from a newly made one.
        auto found = dashboard_.launchProgresses().find(path);
        return LaunchProgressView::narration(
            QStringLiteral("Creating the worktree and starting the agent…"),
            found != dashboard_.launchProgresses().end() ? found->second : LaunchProgress::make());
    }
    case PrimaryPane::resuming:
        // Resuming shows the dashboard's single launch progress, not one looked up by path as for
        // a placeholder.
        return LaunchProgressView::narration(QStringLiteral("Resuming the conversation…"),
                                             dashboard_.launchProgress());
    case PrimaryPane::awaitingSession:
        return LaunchProgressView::waiting(QStringLiteral("Attaching to the agent…"),
                                           QStringLiteral("quolt to answer"));
    case PrimaryPane::agentTerminal:
        // The session is present, since this case requires it. The terminal is active only if its
        // row is selected and no page covers it.
        return agentTerminal(*row.session, path, isSelected && !isCovered());
    case PrimaryPane::repositoryConversations:
        return repositoryConversations(row);
    case PrimaryPane::worktreeConversations:
        return worktreeConversations(row);
    case PrimaryPane::startForm:
        return startForm(row);
    }
    return emptyLayer("empty");
}

// Gives the start form its way back to the conversations, or an empty function if there is no list
// to return to. The test mirrors the last two conditions in choosePrimaryPane: a list exists for a
// main checkout or for a row with past sessions. The action captures a copy of the path, so it
// does not depend on the row passed in.
std::function<void()> RootView::showConversationsAction(const WorktreeItem& row) {
    const auto& path = row.worktree.path;
    if (row.pastSessions.empty() && path != row.worktree.repositoryPath)
        return nullptr;
    QPointer<RootView> self(this);
    return [self, path] {
        QTimer::singleShot(0, self, [self, path] {
            if (!self)
                return;
            // With the path gone from startingIn, the next choice can fall on a conversation list
            // again instead of the form.
            self->startingIn.erase(path);
            self->refreshDetail();
        });
    };
}

CreateSessionPane* RootView::startForm(const WorktreeItem& row) {
    const auto path = row.worktree.path;
    QPointer<RootView> self(this);
    auto onOpenEditor = [self, path] {
        QTimer::singleShot(0, self, [self, path] {
            if (!self)
                return;
            // The editor is chosen before startingIn matters, but an entry left here would bring
            // back this form, not the conversations, once the editor is closed.
            self->startingIn.erase(path);
            auto paths = self->centreEditorPaths();
            paths.insert(path);
            self->setCentreEditorPaths(std::move(paths));
        });
    };
    auto onResume = [self, row]() -> QCoro::Task<> {
        auto turning = nextTurn();
        co_await turning;
        if (!self)
            co_return;
        auto resuming = self->resumeLatest(row);
        co_await resuming;
    };
    auto onStarted = [self, path]() -> QCoro::Task<> {
        if (!self)
            co_return;
        auto waiting = self->sessionStarted(path);
        co_await waiting;
    };
    // Read afresh with every form: a session recorded since the last one shows the resume button.
    const bool canResume = dependencies_.service.hasRecordedSession(path);
    auto* pane = new CreateSessionPane(row.worktree, dashboard_, *dependencies_.observableDefaults, canResume,
                                       showConversationsAction(row), std::move(onOpenEditor),
                                       std::move(onResume), std::move(onStarted));
    pane->setObjectName(QStringLiteral("startForm"));
    return pane;
}

// Collects what changes about a terminal between readings. It serves both a new view and the
// update of a kept one, so the two cannot drift apart.
AgentTerminalView::State RootView::agentTerminalState(const AgentSession& session,
                                                      const std::string& worktreePath, bool isActive) const {
    const auto& service = dependencies_.service;
    AgentTerminalView::State state;
    // No pane yet: no words, so no attach process is started with nothing to run.
    if (session.paneID && !session.paneID->empty())
        state.command = service.quolt.attachCommand(*session.paneID);
    state.isActive = isActive;
    state.fixedAppearance = service.launchAppearance(worktreePath);
    const auto& requests = dashboard_.reattachRequests();
    auto request = requests.find(session.name);
    // A session nobody has asked to reattach counts as 0.
    state.reattachRequest = request == requests.end() ? 0 : static_cast<int>(request->second);
    return state;
}

AgentTerminalView* RootView::agentTerminal(const AgentSession& session, const std::string& worktreePath,
                                           bool isActive) {
    const auto& service = dependencies_.service;

    AgentTerminalView::Hooks hooks;
    // Copied because the hooks outlive this call, while the session is only a reference into the
    // caller's row.
    const std::string name = session.name;
    QPointer<RootView> self(this);
    auto handOver = [self, name](const std::vector<QUrl>& files) {
        if (self && self->dropFiles)
            self->dropFiles(files, name);
    };
    hooks.onPasteFiles = [self, handOver](const std::vector<QUrl>& files) {
        // Returns false for an empty list. Otherwise it returns true as soon as the hand-over is
        // queued, before dropFiles has run.
        if (files.empty())
            return false;
        QTimer::singleShot(0, self, [handOver, files] { handOver(files); });
        return true;
    };
    // Dropped files are handed over directly, within the drop itself; only pasted ones wait for a
    // later turn.
    hooks.onDropFiles = handOver;
    hooks.onCopyAllOutput = [self, quolt = service.quolt, name](auto done) {
        // The output is read on a pool thread, while the watcher reports back on the thread it
        // lives in, so done may touch widgets. The watcher belongs to the window and deletes
        // itself after reporting.
        auto* watcher = new QFutureWatcher<std::optional<std::string>>(self);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done] {
            done(watcher->result());
            watcher->deleteLater();
        });
        // Set after the connection is made, so a read that finishes quickly is still reported. The
        // task works on its own copies of quolt and name.
        watcher->setFuture(QtConcurrent::run([quolt, name] { return quolt.readOutput(name, 5000); }));
    };
    return new AgentTerminalView(session.name, agentTerminalState(session, worktreePath, isActive),
                                 std::move(hooks), *dependencies_.observableDefaults, agentTerminalServices);
}

// --- Utility tab memory -------------------------------------------------------------------------------

void RootView::selectedPathChanged() {
    const auto& selection = dashboard_.selection();
    std::optional<std::string> path;
    if (selection)
        path = selection->worktree.path;
    // Readings that leave the same row selected stop here. Otherwise each of them would clear the
    // focused conversation and apply the remembered tab again.
    if (shownSelectionPath_ && *shownSelectionPath_ == path)
        return;
    shownSelectionPath_ = path;
    // The focus came from the list of the row just left and means nothing for the new one.
    conversationWorktreePath.reset();
    if (!path)
        return;
    // A row without a remembered tab keeps the tab currently shown. The name is written only when
    // it differs, which avoids a needless change of the setting.
    if (auto remembered = rememberedTabs_.find(*path);
        remembered != rememberedTabs_.end() && remembered->second != utilityTabName())
        setUtilityTabName(remembered->second);
}

void RootView::utilityTabChanged() {
    const auto& selection = dashboard_.selection();
    if (!selection)
        return;
    // Works on a copy, since looking up a new path inserts an empty entry; the early return below
    // then leaves the real memory untouched, and a change goes through setTabMemory as a whole.
    auto tabs = rememberedTabs_;
    auto& remembered = tabs[selection->worktree.path];
    if (remembered == utilityTabName())
        return;
    remembered = utilityTabName();
    setTabMemory(std::move(tabs));
}

// --- Divider resets -----------------------------------------------------------------------------------

void RootView::resetSidebarWidth() {
    // The fitted layout tells whether the utility pane has room at all; if it is not shown, its
    // stored width must not be subtracted.
    auto layout = PaneLayout::fitted(windowWidth_, sidebarWidth(), utilityPaneWidth(), showsUtilityPane());
    const double utility = layout.showsUtility ? utilityPaneWidth() : 0;
    // The sidebar gets what the other columns leave: in a window 1200 wide with a 400 wide utility
    // pane, 800 less primaryMinimum. The result is then held between the lower limit of the range
    // and the comfortable width, which caps a reset more tightly than a drag's own limit is
    // consulted.
    setSidebarWidth(std::clamp(windowWidth_ - utility - PaneLayout::primaryMinimum,
                               PaneLayout::sidebarRange.lower, PaneLayout::sidebarComfortable));
}

void RootView::resetUtilityWidth() {
    // Depends on the sidebar's width at this moment, so resetting the sidebar afterwards does not
    // adjust the utility pane again.
    setUtilityPaneWidth(PaneLayout::defaultUtilityWidth(windowWidth_, sidebarWidth()));
}

} // namespace corvanta
