/*
 * Resumes agent sessions in worktrees and follows them until the dashboard lists them as running.
 * The public methods are thin: each passes a copy of this object to a static coroutine, so a
 * suspended task does not depend on the SessionResume it was started from. resumingKilled() goes
 * through resumingLatest() for each worktree, which in turn ends in waitingForSession(). After
 * every co_await the stop token is checked before the window's state is touched again, since the
 * window may have begun to close meanwhile.
 */
#include "Window/SessionResume.h"

#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/LaunchProgress.h"
#include "DashboardFeature/Model/DashboardModel.h"

#include <algorithm>
#include <chrono>

namespace corvanta {

namespace {

// Times a step that suspends on the main thread, from here to the end of the scope.
class StepTiming {
public:
    // The label is kept as a view, so pass a literal or other text that outlives the scope; the
    // context is owned.
    StepTiming(std::string_view label, std::string context) : label_(label), context_(std::move(context)) {}
    ~StepTiming() {
        // In a coroutine this object lives in the frame, so the elapsed time includes the time
        // spent suspended.
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
        if (PerformanceLog::isEnabled())
            PerformanceLog::record(PerformanceLog::Kind::process, label_, elapsed.count(), context_);
    }
    StepTiming(const StepTiming&) = delete;
    StepTiming& operator=(const StepTiming&) = delete;

private:
    std::string_view label_;
    std::string context_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

bool runsSession(const WorktreeItem& row) {
    return row.session && row.session->status == SessionStatus::running;
}

} // namespace

std::set<std::string> SessionResume::runningWorktreePaths(const std::vector<RepositoryGroup>& groups) {
    std::set<std::string> paths;
    for (const auto& group : groups)
        for (const auto& row : group.items)
            if (runsSession(row))
                paths.insert(row.worktree.path);
    return paths;
}

QCoro::Task<> SessionResume::resumeLatest(WorktreeItem row) const {
    return resumingLatest(*this, std::move(row));
}

QCoro::Task<> SessionResume::sessionStarted(std::string worktreePath) const {
    return waitingForSession(*this, std::move(worktreePath));
}

QCoro::Task<> SessionResume::resumeKilled(std::set<std::string> sleepSnapshot) const {
    return resumingKilled(*this, std::move(sleepSnapshot));
}

QCoro::Task<> SessionResume::resumingLatest(SessionResume self, WorktreeItem row) {
    // Taken before `row` is used further; the same path marks the resuming worktree, labels the
    // timings and is waited for.
    const std::string path = row.worktree.path;
    self.setResumingIn(path);
    self.dashboard->launchProgress()->begin("Resuming");
    const SessionService service = self.dashboard->service();

    bool live = false;
    {
        StepTiming timing("resume: is a session already live", path);
        // The lambda owns copies of the service and the path, because it runs on another thread
        // while this coroutine is suspended.
        auto asking = offMainThread([service, path] { return service.hasLiveSession(path); });
        live = co_await asking;
    }
    if (self.stop.stop_requested())
        co_return;
    // A session that is already live is not launched a second time; only the resuming mark is
    // taken back.
    if (live) {
        self.setResumingIn(std::nullopt);
        co_return;
    }

    {
        StepTiming timing("resume: launch", path);
        // Passes a function that makes a task, not a task, so that each attempt can start a fresh
        // one from its own copies.
        auto launching = self.errors->attemptingTwice("Resuming " + row.worktree.branch, [service, row] {
            return offMainThread([service, row] {
                // Without recorded conversations the worktree as a whole is resumed. This check
                // also protects front(), which must not be called on an empty list.
                if (row.pastSessions.empty()) {
                    service.resumeWorktree(row.worktree);
                    return;
                }
                // The newest conversation; the wait only lets its agent settle, its answer is not used.
                auto name = service.resumePast(row.pastSessions.front(), row.worktree);
                service.quolt.waitForAgent(name, agentWaitMilliseconds);
            });
        });
        co_await launching;
    }
    if (self.stop.stop_requested())
        co_return;

    {
        StepTiming timing("resume: list until running", path);
        auto waiting = waitingForSession(self, path);
        co_await waiting;
    }
    if (self.stop.stop_requested())
        co_return;
    // Cleared last, so the worktree counts as resuming through the launch and the listing.
    self.setResumingIn(std::nullopt);
}

QCoro::Task<> SessionResume::waitingForSession(SessionResume self, std::string worktreePath) {
    auto listing =
        self.dashboard->refreshUntil(nullptr, [worktreePath](const std::vector<WorktreeItem>& rows) {
            // Path and running state must hold for the same row: an ended session in this
            // worktree, or a running one elsewhere, does not finish the wait.
            return std::ranges::any_of(rows, [&](const WorktreeItem& row) {
                return row.worktree.path == worktreePath && runsSession(row);
            });
        });
    co_await listing;
    if (self.stop.stop_requested())
        co_return;
    self.clearStartingIn(worktreePath);
}

QCoro::Task<> SessionResume::resumingKilled(SessionResume self, std::set<std::string> sleepSnapshot) {
    auto refreshing = self.dashboard->refresh(std::nullopt, true);
    co_await refreshing;
    if (self.stop.stop_requested())
        co_return;
    // A copy of its own, because the loop below suspends and the dashboard may publish new groups
    // meanwhile. With a snapshot of a, b and c, where b runs and c is gone, only a is resumed.
    const auto groups = self.dashboard->groups();
    const auto running = runningWorktreePaths(groups);
    for (const auto& path : sleepSnapshot) {
        if (running.contains(path))
            continue;
        std::optional<WorktreeItem> found;
        for (const auto& group : groups) {
            // Compares the path with the row's `id`, so the lookup relies on the two being the
            // same text.
            auto row = std::ranges::find(group.items, path, &WorktreeItem::id);
            if (row != group.items.end()) {
                found = *row;
                break;
            }
        }
        // A worktree that is gone has nothing to resume.
        if (!found)
            continue;
        // One worktree at a time, since the resuming mark holds a single path. resumingLatest()
        // asks again for a live session, which covers one started since `running` was read.
        auto resuming = resumingLatest(self, *found);
        co_await resuming;
        if (self.stop.stop_requested())
            co_return;
    }
}

} // namespace corvanta
