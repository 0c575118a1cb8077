#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Sessions/ExternalEdit.h"
#include "CorvantaUI/Foundation/FileOpener.h"

#include <QCoroTask>
#endif

#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace corvanta {

class DashboardModel;
class ErrorLog;
class SessionService;
class UserDefaults;

// The main window's follower of the edit requests that programs in host shells make through the
// companion editor tool. Requests to edit wait in a queue and are served one at a time: the oldest
// brings the window forward, selects its worktree and takes the utility pane's Editor tab over
// (unless that worktree's centre editor serves it) until the user finishes it; the tab shown before
// then comes back. Requests to open a file or to select a worktree are carried out at once and
// removed. Main thread only.
class WaitingEdits : public QObject {
    Q_OBJECT
public:
    static constexpr const char* unknownWorktreeMessage = "Not a worktree Corvanta knows: ";

    // `bringForward` raises and activates the main window.
    WaitingEdits(UserDefaults& defaults, ErrorLog& errorLog, FileOpener opener,
                 std::function<void()> bringForward, QObject* parent = nullptr);

    // The queued edit requests, oldest first.
    const std::vector<ExternalEdit>& all() const { return all_; }

    // Follows the service's pending requests until `stop`; each list is handled (its claims, answers
    // and removals done) before the next is read. `sweepInterval` as for the service's stream.
    QCoro::Task<> watch(const SessionService& service, DashboardModel& dashboard,
                        std::function<bool(const std::string&)> prefersCentreEditor, std::stop_token stop,
                        std::optional<std::chrono::milliseconds> sweepInterval = std::nullopt);

    // The oldest queued request made from inside the worktree; none when there is none.
    std::optional<ExternalEdit> edit(const std::string& worktreePath) const;
    // Gives the utility pane the tab it showed before a request took it over, once.
    void restorePreviousPane();
    // What the user typed in a queued edit whose view went away, until the edit leaves the queue.
    std::optional<std::string> draft(const std::string& editID) const;
    // Always taken: kept for a later view or, once the window goes, in a copy.
    bool keepDraft(const std::string& editID, std::optional<std::string> text);
    // The window goes: no later view will show the typing kept, nor what views hand in from now on.
    // Each is kept in a copy of its own in `folder`, named in the error log, as leaving a file does.
    void keepDraftsAsCopies(const std::string& folder);

signals:
    void allChanged();

private:
    QCoro::Task<bool> handle(const std::vector<ExternalEdit>& list, const SessionService& service,
                             DashboardModel& dashboard, std::stop_token stop);
    void takeOverPane(const ExternalEdit& edit, DashboardModel& dashboard);
    void act(const ExternalEdit& edit, DashboardModel& dashboard);
    void setAll(std::vector<ExternalEdit> edits);

    UserDefaults& defaults_;
    ErrorLog& errorLog_;
    FileOpener opener_;
    std::function<void()> bringForward_;
    std::vector<ExternalEdit> all_;
    std::optional<std::string> shown_;
    std::optional<std::string> previousTab_;
    std::function<bool(const std::string&)> prefersCentreEditor_ = [](const std::string&) { return false; };
    // Requests already carried out or answered, so a list read again before the spool caught up does
    // not act on them twice.
    std::set<std::string> handled_;
    std::map<std::string, std::string> drafts_;
    std::optional<std::string> copiesFolder_; // set: the window goes
};

} // namespace corvanta
