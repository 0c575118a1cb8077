#pragma once

// A dashboard model for launch tests: real git repositories and the real session service, readings
// that list a session on a row once a test says so, the half-second pauses passed on a hand-moved
// clock, and every launch's own narration kept after the model lets go of it.

#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Kit/Uuid.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <QObject>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace corvanta::testing {

// Holds a launch operation on its worker until opened.
class Latch {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    bool reached() const {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// Sessions the readings report on rows, by worktree path; set from any thread. They have no pane, so
// no agent watcher of the model sleeps beside the launch's own pauses.
class ListedSessions {
public:
    void list(const std::string& path, const std::string& name, int afterReadings = 0) {
        std::lock_guard lock(mutex_);
        entries_[path] = Entry{name, readings_ + afterReadings};
    }
    OverviewReading::Overview apply(OverviewReading::Overview overview) {
        std::lock_guard lock(mutex_);
        ++readings_;
        for (auto& group : overview.groups)
            for (auto& item : group.items)
                if (auto found = entries_.find(item.worktree.path);
                    found != entries_.end() && readings_ > found->second.fromReading)
                    item.session =
                        AgentSession{found->second.name, SessionService::agentKind(found->second.name)};
        return overview;
    }

private:
    struct Entry {
        std::string name;
        int fromReading = 0;
    };
    std::mutex mutex_;
    int readings_ = 0;
    std::map<std::string, Entry> entries_;
};

struct LaunchRig {
    DashboardRig rig;
    Repository app = rig.makeRepository("app");
    Repository other = rig.makeRepository("other");
    std::string topic = rig.addWorktree(app, "topic", "topic");
    std::shared_ptr<ListedSessions> listed = std::make_shared<ListedSessions>();
    std::unique_ptr<DashboardModel> model;
    // Every launch's narration by row path, the latest object under each path.
    std::map<std::string, std::shared_ptr<LaunchProgress>> narrations;

    // Over the rig's own service, or one the test makes over the rig; with the rig's watcher, which
    // never gets its watches, or the given one.
    explicit LaunchRig(std::function<SessionService(DashboardRig&)> makeService = {},
                       DashboardEnvironment::MakeWatcher makeWatcher = {}) {
        auto reading = makeService ? makeService(rig) : rig.service();
        auto environment = rig.environment(reading);
        if (makeWatcher)
            environment.makeWatcher = std::move(makeWatcher);
        environment.overview = [inner = environment.overview, listed = listed](
                                   const GitReadScope& scope, const std::vector<RepositoryGroup>& kept,
                                   bool panes) { return listed->apply(inner(scope, kept, panes)); };
        model = std::make_unique<DashboardModel>(reading, rig.store,
                                                 GitHubClient(rig.refusing, [] { return true; }),
                                                 LaunchProgress::make(), environment);
        QObject::connect(model.get(), &DashboardModel::launchProgressesChanged, [this] {
            for (const auto& [path, progress] : model->launchProgresses())
                narrations[path] = progress;
        });
        await(model->refresh(std::nullopt, true));
    }

    // Runs the launch to its end, letting each half-second pause pass as the clock would.
    template <class T> T drive(QCoro::Task<T> task) {
        std::optional<T> value;
        bool done = false;
        auto runner = [](QCoro::Task<T> task, std::optional<T>& value, bool& done) -> QCoro::Task<> {
            value.emplace(co_await std::move(task));
            done = true;
        }(std::move(task), value, done);
        passPauses(done);
        return std::move(*value);
    }
    void drive(QCoro::Task<> task) {
        bool done = false;
        auto runner = [](QCoro::Task<> task, bool& done) -> QCoro::Task<> {
            co_await std::move(task);
            done = true;
        }(std::move(task), done);
        passPauses(done);
    }
    void passPauses(const bool& done) {
        while (!done) {
            if (!processEventsUntil([&] { return done || rig.clock.pending() > 0; }))
                throw std::runtime_error("the launch did not finish");
            if (!done)
                rig.clock.advanceAndDeliver(0.5);
        }
    }

    std::vector<std::string> steps(const std::string& rowPath) const {
        std::vector<std::string> texts;
        auto found = narrations.find(rowPath);
        if (found != narrations.end())
            for (const auto& step : found->second->steps())
                texts.push_back(step.text);
        return texts;
    }
    std::vector<std::string> paths(const Repository& repository) const {
        for (const auto& group : model->groups())
            if (group.repository.path == repository.path) {
                std::vector<std::string> found;
                for (const auto& item : group.items)
                    found.push_back(item.worktree.path);
                return found;
            }
        return {};
    }
    // The placeholder rows of a repository's group.
    std::vector<WorktreeItem> placeholders(const Repository& repository) const {
        std::vector<WorktreeItem> found;
        for (const auto& group : model->groups())
            if (group.repository.path == repository.path)
                for (const auto& item : group.items)
                    if (item.isPlaceholder())
                        found.push_back(item);
        return found;
    }
    std::optional<WorktreeItem> row(const std::string& path) const {
        for (const auto& group : model->groups())
            for (const auto& item : group.items)
                if (item.worktree.path == path)
                    return item;
        return std::nullopt;
    }
};

} // namespace corvanta::testing
