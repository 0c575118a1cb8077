#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Terminal/ShellTabs.h"
#include "CorvantaUI/Panes/TerminalPaneServices.h"
#include "Window/AgentTerminalView.h"
#include "Window/PrimaryPane.h"
#include "Window/SessionResume.h"
#include "Window/WindowTasks.h"
#endif

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

class AppDependencies;
class CreateSessionPane;
class DashboardModel;
class DashboardView;
class PaneDivider;
class PrimaryColumn;
class RepositorySessionsView;
class RetainedPane;
class SessionStrip;
class WorktreePanes;
class WaitingEdits;
class EditorPane;
struct ExternalEdit;
enum class EditorPaneRole;
struct EditorRoutingState;
struct AgentSession;
struct WorktreeItem;
class NetworkMonitor;
class ServiceStatus;
class UserDefaults;
class UtilityPane;
class WindowSystemEvents;

// The content of the main window: the sidebar, its divider and the detail area (the worktree
// columns and the utility pane). It owns the state the window's parts share, binds the values that
// outlive a launch to their user-defaults keys, gives the window its title, runs the tasks that live
// as long as the window and turns changes of the request counters into actions.
class RootView : public QWidget {
    Q_OBJECT
public:
    // The keys of the window's user-defaults-bound values.
    static constexpr const char* utilityTabKey = "utilityTab";
    static constexpr const char* showsUtilityPaneKey = "showsUtilityPane";
    static constexpr const char* sidebarWidthKey = "sidebarWidth";
    static constexpr const char* utilityPaneWidthKey = "utilityPaneWidth";
    static constexpr const char* finderFocusRequestKey = "finderFocusRequest";
    static constexpr const char* editorFileRequestKey = "editorFileRequest";
    static constexpr const char* resizePanesRequestKey = "resizePanesRequest";
    static constexpr const char* newShellRequestKey = "newShellRequest";
    static constexpr const char* dashboardRefreshRequestKey = "dashboardRefreshRequest";
    static constexpr const char* pullRequestCacheRequestKey = "pullRequestCacheGeneration";
    static constexpr const char* worktreeTabsKey = "worktreeTabs";
    static constexpr const char* centreEditorWorktreesKey = "centreEditorWorktrees";
    // The finder-focus counter of each editor-pane role, centre then utility.
    static const std::vector<std::string>& finderFocusRoleKeys();

    explicit RootView(AppDependencies& dependencies, QWidget* parent = nullptr);
    ~RootView() override;

    AppDependencies& dependencies() const { return dependencies_; }
    // Opens the settings window; set by the application, for the views' settings links.
    std::function<void()> openSettings;

    // --- Values bound to user-defaults keys (read and written through the store) ---------------
    std::string utilityTabName() const;
    void setUtilityTabName(const std::string& value);
    bool showsUtilityPane() const;
    void setShowsUtilityPane(bool value);
    double sidebarWidth() const;
    void setSidebarWidth(double value);
    double utilityPaneWidth() const;
    void setUtilityPaneWidth(double value);
    std::int64_t finderFocusRequest() const;
    void setFinderFocusRequest(std::int64_t value);
    std::int64_t editorFileRequest() const;
    std::int64_t resizePanesRequest() const;
    std::int64_t newShellRequest() const;
    std::int64_t dashboardRefreshRequest() const;
    std::int64_t pullRequestCacheRequest() const;
    std::string worktreeTabs() const;
    std::string centreEditorLines() const;

    // --- View state (as long as the window) ----------------------------------------------------
    // The worktrees in which the user chose to start a session: each keeps its start form (and the
    // prompt typed there) until it starts or the user leaves it.
    std::set<std::string> startingIn;
    std::optional<std::string> conversationWorktreePath;
    bool hasAutoResumed = false;
    std::optional<std::string> resumingIn;
    std::set<std::string> sessionsBeforeSleep;
    std::set<std::string> visitedBrowsers;
    ShellTabs shells;
    // Takes the worktrees noted before a sleep in place of `resumeKilled` after the wake (tests).
    std::function<void(std::set<std::string> sleepSnapshot)> resumeAfterWake;
    // To be called after `shells` changes: idle sleep is held off while a shell tab exists.
    void liveWorkChanged();
    WindowSystemEvents* systemEvents() const { return systemEvents_; }
    // Whether the window is in full screen, as the window configurator last told; the sidebar follows.
    bool isFullScreen() const { return isFullScreen_; }
    void setFullScreen(bool value);
    double windowWidth() const { return windowWidth_; }

    // The tab memory (worktree path to utility tab name) and the worktrees whose centre column shows
    // the editor; setting either rewrites its stored text (entries the text cannot hold stay in
    // memory only).
    const std::map<std::string, std::string>& tabMemory() const { return rememberedTabs_; }
    void setTabMemory(std::map<std::string, std::string> tabs);
    const std::set<std::string>& centreEditorPaths() const { return centreEditors_; }
    void setCentreEditorPaths(std::set<std::string> paths);
    std::vector<std::string> visitedBrowserPaths() const;
    static std::map<std::string, std::string> decodeTabs(std::string_view text);

    // "Corvanta" with no selected row, else the row's repository name, ": " and its branch.
    QString title() const;

    // Stores the content width and fits the stored column widths to it.
    void fitPanes(double width);
    // Resets the column widths to even proportions of `width`.
    void evenPanes(double width);

    // Reports every change of the network route to the service status; when the network returns,
    // refreshes with a pane read before taking the next change. Ends with the stream or at `stop`.
    static QCoro::Task<> watchNetwork(NetworkMonitor& network, ServiceStatus& status,
                                      DashboardModel& dashboard, std::stop_token stop);

    // --- Detail area and columns (RootView+Detail.cpp) -------------------------------------------
    // What the attach channels of agent terminals are made with; the window's own by default.
    TerminalPaneServices agentTerminalServices;
    // Hands files dropped or pasted onto an agent terminal to the session; none: they are ignored.
    std::function<void(const std::vector<QUrl>& files, const std::string& sessionName)> dropFiles;

    // Whether a covering page (the new-session page or the repository finder) lies over the middle.
    bool isCovered() const;
    // The facts of a row that choose its pane, as the dashboard and the window state have them now.
    PrimaryFacts primaryFacts(const WorktreeItem& row) const;
    // The column of a row, and the pane below its strip.
    PrimaryColumn* primaryColumn(const WorktreeItem& row, bool isSelected);
    QWidget* primary(const WorktreeItem& row, bool isSelected);
    AgentTerminalView* agentTerminal(const AgentSession& session, const std::string& worktreePath,
                                     bool isActive);
    // The form that starts an agent in the row's worktree, with the window's answers to its actions;
    // the way back to the conversations is offered only to a row that has some to go back to.
    CreateSessionPane* startForm(const WorktreeItem& row);
    std::function<void()> showConversationsAction(const WorktreeItem& row);
    // The page that covers the middle, made afresh; none when neither page is open.
    QWidget* coveringPage();
    // The dividers' double-click actions: the default sidebar and utility widths for the window.
    void resetSidebarWidth();
    void resetUtilityWidth();
    // Brings the columns in step after a change of the window state they read (`startingIn`,
    // `resumingIn`, the centre editors); the dashboard's changes do so by themselves.
    void refreshDetail() { updateDetail(); }

    // --- Conversations lists (RootView+Conversations.cpp) ------------------------------------------
    // The conversations of the row's repository, or of the row's worktree, under the column's space.
    QWidget* repositoryConversations(const WorktreeItem& row);
    QWidget* worktreeConversations(const WorktreeItem& row);
    RepositorySessionsView* conversationsPage(const WorktreeItem& row, bool repositoryScope);

    // --- Session strip, resume and dropped files (RootView+Session.cpp) ------------------------------
    // Whether the row has a strip (a host directory, or a row with a session), and the strip itself.
    bool hasSessionStrip(const WorktreeItem& row) const;
    SessionStrip* sessionStrip(const WorktreeItem& row);
    // Whether the fitted layout hides the utility pane, so that its toggle parks in the column.
    bool parksUtilityToggle() const;
    QWidget* utilityToggleButton();
    // Ends the session: the row forgets it at once, the service closes it, the dashboard reads again.
    // A window task that ends the session even when the window closes meanwhile; cannot fail. (Not
    // `close`, which would hide the widget's own.)
    void closeSession(AgentSession session, WorktreeItem row);
    // Asks the session's live terminal to reattach.
    void reattach(const AgentSession& session);
    // The resume operations, wired to this window's `resumingIn` and `startingIn`.
    SessionResume sessionResume();
    QCoro::Task<> resumeLatest(WorktreeItem row);
    QCoro::Task<> sessionStarted(std::string worktreePath);
    std::set<std::string> runningWorktreePaths() const;
    QCoro::Task<> resumeKilled(std::set<std::string> sleepSnapshot);
    // Hands files dropped or pasted onto a session's terminal to its agent; false for no files.
    bool handOverFiles(const std::vector<QUrl>& files, const std::string& sessionName);

    WorktreePanes* columns() const { return columns_; }
    QWidget* unselectedColumn() const { return unselected_; }
    PaneDivider* sidebarDividerStrip() const { return sidebarStrip_; }
    PaneDivider* utilityDividerStrip() const { return utilityStrip_; }

    // --- Utility pane (RootView+Utility.cpp, Utility/) ----------------------------------------------
    // The utility pane's header and layers: shells, the selected worktree's tab, browser pages.
    UtilityPane* utilityView() const { return utilityView_; }
    // Whether the fitted layout shows the utility pane now.
    bool showsUtilityNow() const;
    // Applies one change to the shell tabs, then brings the utility pane in step.
    void changeShells(const std::function<void(ShellTabs&)>& change);
    // The main window became visible or hidden: tells the dashboard, and refreshes once when it shows
    // again after being hidden.
    void windowVisibilityChanged(bool isVisible);
    // --- Editor routing and waiting external edits (RootView+EditorRouting.cpp) -----------------------
    bool centreCanShowEditor(const WorktreeItem& item) const;
    bool prefersCentreEditor(const std::string& worktreePath) const;
    void routeOpenFileRequest();
    void routeFinderFocusRequest();
    void receiveMoved(const std::string& file, std::optional<std::int64_t> line,
                      const std::string& worktreePath, EditorPaneRole role);
    void displaceCentreEditors(const std::set<std::string>& nowRunning);
    // The follower of the external edit requests; it starts once the first reading has listed the rows.
    WaitingEdits& waiting();
    // The built-in editor of the row's worktree in one of its two places, and the centre column's
    // editor under its header (RootView+EditorPane.cpp).
    EditorPane* editorPane(const WorktreeItem& item, EditorPaneRole role);
    QWidget* centreEditor(const WorktreeItem& item);
    // The waiting edit the row's editor of this role offers: exactly one of the two gets it.
    std::optional<ExternalEdit> waitingEditFor(const WorktreeItem& item, EditorPaneRole role);

    // The window tasks: started the first time the view is shown, asked to end when the window closes.
    void endTasks() { tasks_.stop(); }
    std::shared_ptr<const int> runningTasks() const { return tasks_.running(); }

    // The areas other parts of the window fill.
    QWidget* sidebarArea() const { return sidebar_; }
    DashboardView* sidebarList() const { return sidebarList_; }
    QWidget* detailArea() const { return detail_; }
    QWidget* utilityArea() const { return utility_; }
    RetainedPane* utilityPane() const { return utilityPane_; }

signals:
    void titleChanged(const QString& title);
    // After every change of `shells`.
    void shellsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    UserDefaults& store() const;
    void buildLayout();
    void buildSidebar();
    void applyLayout();
    void updateTitle();
    void updateDetail();
    void buildColumns();
    void refreshColumn(PrimaryColumn& column, const WorktreeItem& row, bool isSelected);
    QWidget* unselectedDetail();
    AgentTerminalView::State agentTerminalState(const AgentSession& session, const std::string& worktreePath,
                                                bool isActive) const;
    std::vector<WorktreeItem> listedRows() const;
    // The utility pane's reactions: a new selected worktree reopens on its remembered tab; a tab
    // chosen while a row is selected is remembered for that row's worktree.
    void selectedPathChanged();
    void utilityTabChanged();
    void appear();
    void observeRequests();
    void worktreePathsChanged();
    void wireSessions();
    void refreshStrip(PrimaryColumn& column, const WorktreeItem& row);
    void autoResume(WorktreeItem row);
    // Part of the window's first task: forgets left-over requests and restores the remembered tabs
    // and centre editors, before the main loop's first reading publishes the rows.
    void restoreWindowState();
    // The window state routing reads; the second form also stores the centre editors routing changes.
    EditorRoutingState routingState() const;
    EditorRoutingState mutableRoutingState();
    void observeEditorRequests();
    void startWaitingEdits();

    AppDependencies& dependencies_;
    DashboardModel& dashboard_;
    std::map<std::string, std::string> rememberedTabs_;
    std::set<std::string> centreEditors_;
    std::set<std::string> lastWorktreePaths_;
    double windowWidth_ = 0;
    bool isFullScreen_ = false;
    bool hasAppeared_ = false;
    WindowTasks tasks_;
    void startSystemEvents();
    WindowSystemEvents* systemEvents_ = nullptr;
    WaitingEdits* waiting_ = nullptr;
    std::set<std::string> lastRunningPaths_;

    QWidget* sidebar_ = nullptr;
    DashboardView* sidebarList_ = nullptr;
    QWidget* sidebarDivider_ = nullptr;
    QWidget* detail_ = nullptr;
    QWidget* primary_ = nullptr;
    QWidget* utilityDivider_ = nullptr;
    QWidget* utility_ = nullptr;
    RetainedPane* utilityPane_ = nullptr;
    std::optional<std::optional<std::string>> shownSelectionPath_; // none until the first look
    QPointer<QWidget> unselected_;
    WorktreePanes* columns_ = nullptr;
    PaneDivider* sidebarStrip_ = nullptr;
    PaneDivider* utilityStrip_ = nullptr;
    UtilityPane* utilityView_ = nullptr;
};

} // namespace corvanta
