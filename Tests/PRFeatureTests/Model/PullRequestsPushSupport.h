#pragma once

// Branch-action tests: a tab of the stack rig with its own error log and sleeps the test holds, and
// operations that wait until the test lets them go.

#include "CorvantaUI/Status/ErrorLog.h"
#include "PRFeatureTests/Support/PullRequestsStackRig.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <memory>
#include <vector>

namespace corvanta::testing {

// Sleeps under the test's control: waits under a second end on the next turn of the event loop,
// longer ones wait until `fireLong()`.
class HeldSleeps {
public:
    struct Sleep {
        double seconds;
        std::function<void()> fire;
        std::shared_ptr<bool> cancelled;
    };

    DeadlineScheduler scheduler() {
        return [slept = slept_, held = held_](double seconds, std::function<void()> fire) {
            auto cancelled = std::make_shared<bool>(false);
            slept->push_back(seconds);
            if (seconds < 1)
                QTimer::singleShot(0, [fire, cancelled] {
                    if (!*cancelled)
                        fire();
                });
            else
                held->push_back(Sleep{seconds, std::move(fire), cancelled});
            return std::unique_ptr<Deadline>(std::make_unique<Handle>(cancelled));
        };
    }
    // Every wait asked for, in seconds, in order.
    const std::vector<double>& slept() const { return *slept_; }
    std::size_t heldCount() const { return held_->size(); }
    // Ends every held wait whose handle still lives.
    void fireLong() {
        auto due = std::move(*held_);
        held_->clear();
        for (auto& sleep : due)
            if (!*sleep.cancelled)
                sleep.fire();
    }

private:
    struct Handle : Deadline {
        explicit Handle(std::shared_ptr<bool> flag) : cancelled(std::move(flag)) {}
        ~Handle() override { *cancelled = true; }
        void cancel() override { *cancelled = true; }
        std::shared_ptr<bool> cancelled;
    };
    std::shared_ptr<std::vector<double>> slept_ = std::make_shared<std::vector<double>>();
    std::shared_ptr<std::vector<Sleep>> held_ = std::make_shared<std::vector<Sleep>>();
};

struct BranchActionRig : PullRequestsStackRig {
    ErrorLog log;
    HeldSleeps sleeps;

    std::shared_ptr<PullRequestsModel> actionTab(std::optional<std::string> listed = std::nullopt) {
        auto environment = this->environment();
        environment.errorLog = &log;
        environment.sleeps = sleeps.scheduler();
        environment.isOnline = [] { return true; };
        return PullRequestsModel::make(repository, listed ? listed : std::optional(currentBranch()), worktree,
                                       "main", {item()}, gh.client(), service(), store, environment);
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        for (const auto& entry : log.entries())
            found.push_back((entry.isError ? "error: " : "note: ") + entry.message);
        return found;
    }
    // The tip of `branch` on the bare origin; empty when origin has no such branch.
    std::string remoteTip(const std::string& branch) const {
        try {
            return sandbox.head(origin, "refs/heads/" + branch);
        } catch (...) {
            return {};
        }
    }
    bool rebaseInProgress() const {
        auto gitDirectory = gitIn(worktree, {"rev-parse", "--absolute-git-dir"});
        gitDirectory = gitDirectory.substr(0, gitDirectory.find('\n'));
        return std::filesystem::exists(gitDirectory + "/rebase-merge") ||
               std::filesystem::exists(gitDirectory + "/rebase-apply");
    }
};

// A gate that operations wait on until the test opens it.
struct PromiseGate {
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    PromiseGate() { promise->start(); }
    void open() { promise->finish(); }
};

} // namespace corvanta::testing
