#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"

#include <QCoroTask>
#endif

#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace corvanta {

class DashboardModel;
class ErrorLog;

// Bringing a worktree's agent conversation back: the latest one of a row, and after a wake every
// noted worktree whose session died. A plain value; each operation runs on the main thread on its own
// copy, as one of the window's tasks: it goes on to its end when the view that started it is gone (the
// hooks of a gone window do nothing), and stops at its next step once `stop` is requested, touching
// neither the dashboard, the error log nor the window's marks after that (a window shown again drops
// the mark of a resume it stopped).
struct SessionResume {
    static constexpr int agentWaitMilliseconds = 20000;

    DashboardModel* dashboard = nullptr;
    ErrorLog* errors = nullptr;
    std::stop_token stop;
    // The window's record of the worktree being resumed (none: no longer), and the clearing of the
    // start form the user chose to open in a worktree, for that worktree only.
    std::function<void(std::optional<std::string> worktreePath)> setResumingIn = [](auto) {};
    std::function<void(const std::string& worktreePath)> clearStartingIn = [](const std::string&) {};

    // The worktree paths of every row whose session runs.
    static std::set<std::string> runningWorktreePaths(const std::vector<RepositoryGroup>& groups);

    // Resumes the row's newest past conversation, else its recorded session, unless a session is
    // live there; then waits until the dashboard lists it running. Reports a failure after a second
    // try; throws nothing.
    QCoro::Task<> resumeLatest(WorktreeItem row) const;
    // Reads the dashboard again (with panes, up to 20 times) until it lists a running session in the
    // worktree; then clears the start form of that worktree, whatever came of it.
    QCoro::Task<> sessionStarted(std::string worktreePath) const;
    // After a wake: refreshes, then resumes, strictly one after the other, each noted worktree whose
    // session no longer runs and that is still listed.
    QCoro::Task<> resumeKilled(std::set<std::string> sleepSnapshot) const;

private:
    static QCoro::Task<> resumingLatest(SessionResume self, WorktreeItem row);
    static QCoro::Task<> waitingForSession(SessionResume self, std::string worktreePath);
    static QCoro::Task<> resumingKilled(SessionResume self, std::set<std::string> sleepSnapshot);
};

} // namespace corvanta
