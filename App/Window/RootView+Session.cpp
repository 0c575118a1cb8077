// The session strip of each column, the utility toggle it carries, and the window's wiring of the
// resume operations, closing a session and files handed to an agent.

#include "CorvantaDomain/Terminal/PaneLayout.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "Shell/AppDependencies.h"
#include "Window/DroppedFiles.h"
#include "Window/PrimaryColumn.h"
#include "Window/RootView.h"
#include "Window/SessionStrip.h"
#include "Window/UtilityToggleButton.h"

#include <QPointer>

namespace corvanta {

namespace {

// Ends a session whatever happens to the window; the dashboard is read again only while the window
// lives, since it goes with the window.
QCoro::Task<> closing(DashboardModel& dashboard, SessionService service, AgentSession session,
                      WorktreeItem row, std::stop_token stop) {
    dashboard.forgetSession(row.worktree.path);
    auto closing = offMainThread(
        [service, name = session.name, worktree = row.worktree] { service.closeSession(name, worktree); });
    co_await closing;
    if (stop.stop_requested())
        co_return;
    auto refreshing = dashboard.refresh(std::nullopt, true);
    co_await refreshing;
}

} // namespace

void RootView::wireSessions() {
    dropFiles = [this](const std::vector<QUrl>& files, const std::string& sessionName) {
        handOverFiles(files, sessionName);
    };
    connect(&dashboard_, &DashboardModel::selectionChanged, this, [this] {
        const auto& selection = dashboard_.selection();
        // Decided once per window, at the first selection of a row.
        if (hasAutoResumed || !selection)
            return;
        hasAutoResumed = true;
        autoResume(*selection);
    });
    // The strips take their fonts when made: a font change makes them again in the new ones.
    onFontChange(*dependencies_.observableDefaults, this, [this] {
        if (!columns_)
            return;
        for (const auto& row : listedRows())
            if (auto* column = qobject_cast<PrimaryColumn*>(columns_->pane(row.worktree.path)))
                if (qobject_cast<SessionStrip*>(column->strip()))
                    column->setStrip(sessionStrip(row));
    });
}

// --- Strip ---------------------------------------------------------------------------------------------

bool RootView::hasSessionStrip(const WorktreeItem& row) const {
    return row.worktree.isHostDirectory || row.session.has_value();
}

bool RootView::parksUtilityToggle() const {
    return !PaneLayout::fitted(windowWidth_, sidebarWidth(), utilityPaneWidth(), showsUtilityPane())
                .showsUtility;
}

QWidget* RootView::utilityToggleButton() {
    QPointer<RootView> self(this);
    return new UtilityToggleButton([self] { return self && self->showsUtilityPane(); },
                                   [self](bool shown) {
                                       if (self)
                                           self->setShowsUtilityPane(shown);
                                   },
                                   *dependencies_.observableDefaults);
}

SessionStrip* RootView::sessionStrip(const WorktreeItem& row) {
    auto facts = SessionStrip::factsFor(row, parksUtilityToggle());
    if (!facts)
        return nullptr;
    QPointer<RootView> self(this);
    SessionStrip::Hooks hooks;
    hooks.onClose = [self, row](const AgentSession& session) {
        if (!self)
            return;
        // The row as the dashboard lists it now; the strip's copy when it is no longer listed.
        auto current = row;
        for (const auto& listed : self->listedRows())
            if (listed.worktree.path == row.worktree.path)
                current = listed;
        self->closeSession(session, std::move(current));
    };
    hooks.onReattach = [self](const AgentSession& session) {
        if (self)
            self->reattach(session);
    };
    hooks.makeToggle = [self]() -> QWidget* { return self ? self->utilityToggleButton() : nullptr; };
    return new SessionStrip(std::move(*facts), std::move(hooks), InterfaceStyle(*dependencies_.defaults));
}

void RootView::refreshStrip(PrimaryColumn& column, const WorktreeItem& row) {
    const bool parks = parksUtilityToggle();
    auto facts = SessionStrip::factsFor(row, parks);
    auto* shown = qobject_cast<SessionStrip*>(column.strip());
    if (!facts)
        column.setStrip(nullptr);
    else if (!shown || shown->facts() != *facts)
        column.setStrip(sessionStrip(row));
    // A row without a strip carries the toggle at its top-trailing corner instead.
    const bool cornered = parks && !facts;
    if (!cornered)
        column.setCornerToggle(nullptr);
    else if (!column.cornerToggle())
        column.setCornerToggle(utilityToggleButton());
}

// --- Session actions -----------------------------------------------------------------------------------

void RootView::closeSession(AgentSession session, WorktreeItem row) {
    // Counted with the window's tasks, so that whoever waits for them sees the session ended.
    tasks_.start([&dashboard = dashboard_, service = dependencies_.service, session = std::move(session),
                  row = std::move(row)](std::stop_token stop) {
        return closing(dashboard, service, session, row, std::move(stop));
    });
}

void RootView::reattach(const AgentSession& session) {
    auto requests = dashboard_.reattachRequests();
    requests[session.name] += 1;
    dashboard_.setReattachRequests(std::move(requests));
}

SessionResume RootView::sessionResume() {
    QPointer<RootView> self(this);
    SessionResume resume;
    resume.dashboard = &dashboard_;
    resume.errors = &dependencies_.errorLog;
    resume.stop = tasks_.token();
    resume.setResumingIn = [self](std::optional<std::string> path) {
        if (!self)
            return;
        self->resumingIn = std::move(path);
        self->refreshDetail();
    };
    // Only that worktree's form: the user may have opened another row's meanwhile and be typing there.
    resume.clearStartingIn = [self](const std::string& path) {
        if (!self || !self->startingIn.contains(path))
            return;
        self->startingIn.erase(path);
        self->refreshDetail();
    };
    return resume;
}

// Each resume operation is one of the window's tasks, counted and stopped with them.
QCoro::Task<> RootView::resumeLatest(WorktreeItem row) {
    return tasks_.run([resume = sessionResume(), row = std::move(row)](std::stop_token) {
        return resume.resumeLatest(row);
    });
}

QCoro::Task<> RootView::sessionStarted(std::string worktreePath) {
    return tasks_.run([resume = sessionResume(), path = std::move(worktreePath)](std::stop_token) {
        return resume.sessionStarted(path);
    });
}

std::set<std::string> RootView::runningWorktreePaths() const {
    return SessionResume::runningWorktreePaths(dashboard_.groups());
}

QCoro::Task<> RootView::resumeKilled(std::set<std::string> sleepSnapshot) {
    return tasks_.run([resume = sessionResume(), snapshot = std::move(sleepSnapshot)](std::stop_token) {
        return resume.resumeKilled(snapshot);
    });
}

bool RootView::handOverFiles(const std::vector<QUrl>& files, const std::string& sessionName) {
    return DroppedFiles{dependencies_.service, &dependencies_.errorLog}.drop(files, sessionName);
}

// --- Automatic resume at launch --------------------------------------------------------------------------

void RootView::autoResume(WorktreeItem row) {
    // Everything the decision needs is taken now; the task then holds no reference to the window.
    const auto stored = dependencies_.defaults->string(SessionService::selectedWorktreeKey);
    const std::string path = row.worktree.path;
    if (!stored || *stored != path || (row.session && row.session->status == SessionStatus::running))
        return;
    tasks_.start([resume = sessionResume(), service = dependencies_.service, row = std::move(row),
                  path](std::stop_token stop) -> QCoro::Task<> {
        const bool hasPast = !row.pastSessions.empty();
        auto deciding = offMainThread([service, path, hasPast] {
            return !service.wasIntentionallyClosed(path) && (hasPast || service.hasRecordedSession(path));
        });
        if (!co_await deciding || stop.stop_requested())
            co_return;
        resume.setResumingIn(path);
        auto resuming = resume.resumeLatest(row);
        co_await resuming;
    });
}

} // namespace corvanta
