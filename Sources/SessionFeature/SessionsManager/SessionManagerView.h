#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaData/Sessions/SessionService.h"
#include "SessionFeature/Browser/BrowserPane.h"

#include <QCoroTask>
#endif
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QStackedWidget;
class QVBoxLayout;

namespace corvanta {

class BrowserPanes;
class BusyButton;
class SessionManagerRow;
class UserDefaults;
class ViewTasks;

// The sessions page: every live agent session of the terminal server and every browser page of the
// main window, each with the processor and memory use of its process tree and one action (kill the
// session, close the page). It reads when shown and on Refresh; it polls nothing. Main thread only.
class SessionManagerView : public QWidget {
    Q_OBJECT
public:
    // What one row shows.
    struct Entry {
        std::string icon;
        std::string label; // the icon's spoken name
        std::string title;
        std::optional<std::string> detail;
        std::string directory;
        std::string usage;

        bool operator==(const Entry&) const = default;
    };
    // Process id -> (CPU percent, megabytes) of its tree.
    using Usage = std::map<int, std::pair<double, std::int64_t>>;
    using CloseBrowser = std::function<void(const std::string& worktreePath)>;
    // Session name -> how many reloads had started when its kill finished.
    using Killed = std::map<std::string, int>;

    // The three service calls; blocking, run off the main thread. Tests may replace them.
    std::function<std::vector<SessionOverview>()> listSessions;
    std::function<Usage(const std::vector<int>&)> measure;
    std::function<void(const std::string&)> kill;

    SessionManagerView(SessionService service, CloseBrowser onCloseBrowser, BrowserPanes& browsers,
                       const UserDefaults& defaults, QWidget* parent = nullptr);
    ~SessionManagerView() override;

    // "123% · 2048 MB".
    static std::string usageText(double cpuPercent, std::int64_t memoryMegabytes);
    // The last three components of a path, without a leading slash.
    static std::string location(const std::string& directory);
    static Entry sessionEntry(const SessionOverview& session);
    static Entry browserEntry(const BrowserPane& page, const Usage& usage);
    // The kills a reload keeps. A session the reload no longer lists is gone. One it still lists
    // although the reload started after the kill finished survived the kill, so it may be killed
    // again; only a reload that started before the kill finished keeps its "Killed".
    static Killed keptKilled(const Killed& killed, const std::vector<SessionOverview>& sessions,
                             int reloadStarted);

    // Reads the sessions and the browser pages' usage again; each value is written as its own step
    // ends, so with two reloads running the last write of each wins. Nothing is written once the page
    // has gone.
    QCoro::Task<> reload();

    const std::vector<SessionOverview>& sessions() const { return sessions_; }
    bool hasLoaded() const { return hasLoaded_; }
    std::set<std::string> killed() const;
    const Usage& browserUsage() const { return browserUsage_; }

    // What the page shows now, for tests and accessibility.
    enum class Body { waiting, nothingRunning, list };
    Body body() const;
    std::vector<Entry> shownEntries() const;
    // The row of a session name or a page's worktree path, while shown.
    SessionManagerRow* row(const std::string& identity) const;
    BusyButton* refreshButton() const { return refresh_; }

signals:
    // After every redraw of the body.
    void redrawn();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makePlaceholder();
    void redraw();
    void applyPlaceholderIcon();
    QCoro::Task<> killing(std::string name);
    QCoro::Task<> reading();

    SessionService service_;
    CloseBrowser onCloseBrowser_;
    BrowserPanes& browsers_;
    const UserDefaults& defaults_;
    ViewTasks* tasks_ = nullptr;

    std::vector<SessionOverview> sessions_;
    bool hasLoaded_ = false;
    Killed killed_;
    Usage browserUsage_;
    int reloadsStarted_ = 0;

    BusyButton* refresh_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* waiting_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    // Rows by identity, in the order shown; session rows first.
    std::vector<std::pair<std::string, SessionManagerRow*>> shown_;
};

} // namespace corvanta
