#pragma once

// A review screen over a real repository and the real session service: a repository "app" with a
// bare origin whose HEAD names main, checked out on a branch "feature" with one commit of its own; the
// screen's settings, error log and local-review store are the rig's own. The local-review store makes
// models over a stored review the test controls.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "CorvantaUITests/Support/FakeClock.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/LocalReviews/LocalReviewStore.h"
#include "ReviewFeature/Review/ReviewView.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanta::testing {

// What the local-review models of the rig read and write instead of the state document.
struct StoredReviews {
    std::map<std::string, std::optional<LocalReview>> byPath;
    std::atomic<int> loads = 0;
    // A run waits for this before it answers; the test opens it.
    std::shared_future<void> runGate = readyGate();

    static std::shared_future<void> readyGate() {
        std::promise<void> opened;
        opened.set_value();
        return opened.get_future().share();
    }

    LocalReviewModel::Operations operations(const std::string& path) {
        LocalReviewModel::Operations made;
        made.load = [this, path] {
            ++loads;
            return byPath[path];
        };
        made.reviewer = [] { return AgentKind::claudeCode; };
        made.defaultInstructions = [] { return std::string(); };
        made.run = [gate = runGate](const std::vector<DiffFile>&, const std::string&, AgentKind reviewer,
                                    const std::string&) {
            gate.wait();
            return LocalReview(reviewer, "snapshot", "revision", {});
        };
        made.revision = [] { return std::string("revision"); };
        made.save = [this, path](const LocalReview& review) { byPath[path] = review; };
        made.setResolved = [this, path](const std::optional<std::string>&, const std::string&, bool) {
            return byPath[path];
        };
        return made;
    }
};

// The real runner, except that a command started off the main thread in a held folder waits until the
// folder is let go: a worker's git reading can be made to answer late.
class HoldingProcessRunner : public ProcessRunner {
public:
    using ProcessRunner::run;

    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
        std::shared_future<void> held;
        if (workingDirectory && QThread::currentThread() != QCoreApplication::instance()->thread()) {
            std::lock_guard lock(mutex_);
            if (auto found = held_.find(*workingDirectory); found != held_.end())
                held = found->second.second;
        }
        if (held.valid())
            held.wait();
        std::function<void()> move;
        {
            std::lock_guard lock(mutex_);
            if (moveAt_ && moveAt_(command)) {
                move = std::exchange(move_, nullptr);
                moveAt_ = nullptr;
            }
        }
        if (move)
            move();
        return real_.run(command, workingDirectory, environment, outputLimit, std::move(stop));
    }

    // Makes the agent's move once, right before the next command that `at` picks is started.
    void moveBefore(std::function<bool(const std::vector<std::string>&)> at, std::function<void()> move) {
        std::lock_guard lock(mutex_);
        moveAt_ = std::move(at);
        move_ = std::move(move);
    }

    void hold(const std::string& folder) {
        std::lock_guard lock(mutex_);
        auto& gate = held_[folder];
        gate.second = gate.first.get_future().share();
    }
    void release(const std::string& folder) {
        std::lock_guard lock(mutex_);
        if (auto found = held_.find(folder); found != held_.end()) {
            found->second.first.set_value();
            held_.erase(found);
        }
    }
    void releaseAll() {
        std::lock_guard lock(mutex_);
        for (auto& [folder, gate] : held_)
            gate.first.set_value();
        held_.clear();
    }

private:
    FoundationProcessRunner real_;
    std::mutex mutex_;
    std::map<std::string, std::pair<std::promise<void>, std::shared_future<void>>> held_;
    std::function<bool(const std::vector<std::string>&)> moveAt_;
    std::function<void()> move_;
};

struct ReviewViewRig {
    SessionFixture fixture;
    FakeClock clock;
    ErrorLog log;
    ServiceStatus status{log, ServiceStatus::Clock{[this] { return clock.current(); }, clock.scheduler()}};
    std::shared_ptr<InMemoryUserDefaults> settings = std::make_shared<InMemoryUserDefaults>();
    ObservableDefaults observed{*settings};
    StoredReviews stored;
    LocalReviewStore localReviews{[this](const std::string& path) {
        return std::make_unique<LocalReviewModel>(stored.operations(path));
    }};
    std::shared_ptr<HoldingProcessRunner> holding = std::make_shared<HoldingProcessRunner>();
    std::shared_ptr<ProcessRunner> processes = holding;
    GitClient git{processes, [] { return true; }};
    // Offline: every pull-request read fails at once, so the screen shows no GitHub conversations.
    GitHubClient github{processes, [] { return false; }};
    SessionService service = makeService();
    std::string origin = fixture.sandbox.makeBareRemote("origin.git");
    std::string path = fixture.sandbox / "app";

    ReviewViewRig() {
        application();
        settings->set("requireSignedCommits", false);
        std::filesystem::create_directories(path);
        gitIn({"init", "-q", "-b", "main"});
        fixture.sandbox.configure(path);
        commit("README", "hello\n", "Initial commit");
        gitIn({"remote", "add", "origin", origin});
        gitIn({"push", "-q", "-u", "origin", "main"});
        gitIn({"remote", "set-head", "origin", "main"});
        gitIn({"checkout", "-q", "-b", "feature"});
        commit("feature.txt", "one\n", "Add feature");
    }

    // The screens' tasks hold models that report to this rig's log: they end before the rig does.
    ~ReviewViewRig() {
        holding->releaseAll(); // a test that stopped early leaves no reading waiting
        processEventsUntil([this] {
            return std::all_of(tasks.begin(), tasks.end(), [](const auto& count) { return *count == 0; });
        });
        serviceThreadPool().waitForDone();
        QCoreApplication::processEvents();
    }
    ReviewViewRig(const ReviewViewRig&) = delete;
    ReviewViewRig& operator=(const ReviewViewRig&) = delete;

    SessionService makeService() {
        QuoltClient quolt(processes, SandvaultLauncher{"ann"}, false);
        return SessionService(fixture.paths, git, quolt, github, TranscriptReader{},
                              EventSpool{fixture.paths.eventsDirectory()}, fixture.store,
                              {std::make_shared<ClaudeCodeRunner>(), std::make_shared<CodexRunner>()},
                              processes, std::nullopt, FoundationModelClient{}, silentLaunchReporter,
                              settings);
    }

    std::string gitIn(std::vector<std::string> words) const {
        return fixture.sandbox.git(path, std::move(words));
    }
    std::string commit(const std::string& file, const std::string& content,
                       const std::string& message) const {
        return fixture.sandbox.commitFile(path, file, content, message, 1'600'000'000 + ++commits_ * 60);
    }
    std::string head(const std::string& revision = "HEAD") const {
        return fixture.sandbox.head(path, revision);
    }
    void write(const std::string& file, const std::string& content) const {
        writeFile(path + "/" + file, content);
    }
    std::string currentBranch() const {
        auto name = gitIn({"rev-parse", "--abbrev-ref", "HEAD"});
        return name.substr(0, name.find('\n'));
    }

    Worktree worktree() const { return Worktree{"app", path, currentBranch(), path}; }

    // The screen opens on the uncommitted diff, the one it commits from.
    void reviewUncommitted() const { settings->set(ReviewModel::scopeKey(path), "uncommitted"); }

    // Git's answer a line each, without their line breaks.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> found;
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            found.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return found;
    }

    ReviewView::Collaborators collaborators() {
        ReviewView::Collaborators made{git, github, service};
        made.localReviews = &localReviews;
        made.defaults = &observed;
        made.errorLog = &log;
        made.serviceStatus = &status;
        return made;
    }

    // A screen on the worktree, shown and, unless told otherwise, loaded.
    std::unique_ptr<ReviewView> view(std::optional<Worktree> on = std::nullopt, bool settled = true) {
        auto made = std::make_unique<ReviewView>(on ? *on : worktree(), collaborators());
        tasks.push_back(made->runningTasks());
        made->resize(900, 700);
        made->show();
        if (settled)
            settle(*made);
        return made;
    }

    // Waits until the worktree task is done and the model has loaded.
    static bool settle(ReviewView& view) {
        return processEventsUntil([&] { return !view.isWorktreeTaskRunning() && view.model().hasLoaded(); });
    }

    // Shows the scope and waits for its diff.
    static void showScope(ReviewView& view, ReviewModel::Scope scope) {
        view.model().setScope(scope);
        await(view.model().reload());
    }

    void bump(const std::string& key) { settings->set(key, UserDefaults::Value(settings->integer(key) + 1)); }

    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        for (const auto& entry : log.entries())
            found.push_back(entry.message);
        return found;
    }

private:
    std::vector<std::shared_ptr<const std::atomic<int>>> tasks;
    mutable long commits_ = 0;
};

} // namespace corvanta::testing
