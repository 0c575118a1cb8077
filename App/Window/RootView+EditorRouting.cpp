/*
 * Hands the window's state to the rules in EditorRouting, which place files in an editor pane, and
 * sets up the queue of waiting edits. Each routing call works on a fresh copy of the state, and
 * changes to the set of centre editors come back through storeCentreEditors. observeEditorRequests
 * ties these calls to request counters in the settings and to changes in the set of running
 * worktrees. It also starts the follower of waiting edits, at once if the dashboard has loaded and
 * otherwise when it has.
 */
#include "DashboardFeature/Model/DashboardModel.h"
#include "Editing/EditorRouting.h"
#include "Editing/WaitingEdits.h"
#include "Menus/RequestCounters.h"
#include "Shell/AppDependencies.h"
#include "Window/RootView.h"

namespace corvanta {

EditorRoutingState RootView::routingState() const {
    EditorRoutingState state;
    state.groups = dashboard_.groups();
    state.selection = dashboard_.selection();
    state.centreEditors = centreEditors_;
    state.startingIn = startingIn;
    state.resumingIn = resumingIn;
    state.awaitedSessions = dashboard_.awaitedSessions();
    return state;
}

// The state is a copy, so altering its centreEditors leaves the window as it was; only the
// callback reaches setCentreEditorPaths. The callback holds a bare this, so use the state within
// the call and don't keep it.
EditorRoutingState RootView::mutableRoutingState() {
    auto state = routingState();
    state.storeCentreEditors = [this](const std::set<std::string>& paths) { setCentreEditorPaths(paths); };
    return state;
}

bool RootView::centreCanShowEditor(const WorktreeItem& item) const {
    // The rows are not read here: no copy of them for a question about one row.
    EditorRoutingState state;
    // Groups, selection and centreEditors keep their defaults here, so a rule behind
    // centreCanShowEditor that comes to read them needs them filled in first.
    state.startingIn = startingIn;
    state.resumingIn = resumingIn;
    state.awaitedSessions = dashboard_.awaitedSessions();
    return EditorRouting::centreCanShowEditor(state, item);
}

bool RootView::prefersCentreEditor(const std::string& worktreePath) const {
    return EditorRouting::prefersCentreEditor(routingState(), worktreePath);
}

void RootView::routeOpenFileRequest() {
    auto state = mutableRoutingState();
    EditorRouting::routeOpenFileRequest(state, store());
}

void RootView::routeFinderFocusRequest() {
    auto state = mutableRoutingState();
    EditorRouting::routeFinderFocusRequest(state, store());
}

// The role names the pane that receives the file: editorPane passes the opposite of the one the
// file leaves.
void RootView::receiveMoved(const std::string& file, std::optional<std::int64_t> line,
                            const std::string& worktreePath, EditorPaneRole role) {
    auto state = mutableRoutingState();
    EditorRouting::receiveMoved(state, store(), file, line, worktreePath, role);
}

void RootView::displaceCentreEditors(const std::set<std::string>& nowRunning) {
    auto state = mutableRoutingState();
    EditorRouting::displaceCentreEditors(state, store(), nowRunning);
}

WaitingEdits& RootView::waiting() {
    if (!waiting_) {
        // A request from the spool never sends its file to the external editor, whatever keys are held.
        auto desktop = DesktopActions::system();
        desktop.isCommandHeld = [] { return false; };
        waiting_ = new WaitingEdits(
            store(), dependencies_.errorLog, FileOpener(store(), std::move(desktop)),
            [this] {
                // raise() changes only the stacking order; activateWindow() is what asks for the
                // keyboard focus.
                window()->raise();
                window()->activateWindow();
            },
            this);
    }
    return *waiting_;
}

void RootView::observeEditorRequests() {
    auto& observed = *dependencies_.observableDefaults;
    observed.onChange(RequestCounters::editorFile, this, [this] { routeOpenFileRequest(); });
    observed.onChange(RequestCounters::finderFocus, this, [this] { routeFinderFocusRequest(); });
    // Worktrees running at this point are the baseline and displace nothing. If the set later
    // grows from {a} to {a, b}, displaceCentreEditors gets both paths, not just b.
    lastRunningPaths_ = runningWorktreePaths();
    connect(&dashboard_, &DashboardModel::groupsChanged, this, [this] {
        auto running = runningWorktreePaths();
        if (running == lastRunningPaths_)
            return;
        lastRunningPaths_ = running;
        displaceCentreEditors(running);
    });
    // Requests are judged against the listed rows, so the follower waits for the first reading.
    if (dashboard_.hasLoaded()) {
        startWaitingEdits();
        return;
    }
    // The slot must disconnect itself, yet its connection is known only once connect returns, so
    // both share a holder that is filled afterwards.
    auto started = std::make_shared<QMetaObject::Connection>();
    *started = connect(&dashboard_, &DashboardModel::hasLoadedChanged, this, [this, started] {
        if (!dashboard_.hasLoaded())
            return;
        disconnect(*started);
        startWaitingEdits();
    });
}

// Called again by showEvent when a closed window reappears, because the close stopped the earlier
// follower. The predicate takes a new routing state at each call, so watch is answered from the
// window's current state.
void RootView::startWaitingEdits() {
    auto& edits = waiting();
    tasks_.start([this, &edits, &service = dependencies_.service,
                  &dashboard = dashboard_](std::stop_token stop) {
        return edits.watch(
            service, dashboard, [this](const std::string& path) { return prefersCentreEditor(path); }, stop);
    });
}

} // namespace corvanta
