#pragma once

// The scrolling conversation of one pull request: its description, reviews and comments, its GitHub
// review threads and the findings of its local review. It paints the stored copy at once, then asks
// the pull-request store for a fresh one, and from the thread rows resolves, reopens, marks threads to
// resolve on push and opens the commented files.

#ifndef Q_MOC_RUN // moc cannot read the domain headers' concepts
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Reviews/LocalReview.h"
#include "CorvantaDomain/Reviews/ReviewComment.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"
#include "CorvantaUI/Controls/BusyButton.h"
#endif

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace corvanta {

class ErrorLog;
class FileOpener;
class LinkOpener;
class ObservableDefaults;
class ServiceStatus;

class PullRequestConversationView : public QWidget {
    Q_OBJECT
public:
    static constexpr double refreshInterval = 60;
    static constexpr double failureHold = 90;

    struct Inputs {
        GitHubClient github;
        std::string repositoryPath;
        // The tab's worktree: files of GitHub threads open there when they exist there.
        std::optional<std::string> worktreePath{};
        std::int64_t number = 0;
        std::optional<std::string> seededBody{};
        MetadataStore store;
        std::optional<LocalReview> localReview{};
        std::optional<std::string> localWorktreePath{};
        std::function<void(const std::string&)> onToggleLocalResolved{};
        std::int64_t reloadToken = 0;
        ButtonAction onResolvedChanged{};
        std::function<void(int)> onThreadsChanged{};
        std::function<void()> onReviewEventsChanged{};
        // Tests stand in for the machine's power supply; empty: the real one.
        std::function<bool()> onBattery{};
    };

    // The application's services the view reports to and opens through.
    struct Environment {
        ObservableDefaults* defaults = nullptr;
        ErrorLog* log = nullptr;
        ServiceStatus* status = nullptr;
        FileOpener* files = nullptr;
        LinkOpener* links = nullptr;
    };

    PullRequestConversationView(Inputs inputs, Environment environment, QWidget* parent = nullptr);
    ~PullRequestConversationView() override;

    // The owner's next drawing; a new number or reload token restarts the load.
    void setInputs(Inputs inputs);

    const std::string& description() const { return description_; }
    const std::vector<ReviewComment>& events() const { return events_; }
    const std::vector<ReviewThread>& threads() const { return threads_; }
    bool isLoading() const { return isLoading_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // "Conversation of #<number> in <folder name>".
    static std::string operationText(const std::string& repositoryPath, std::int64_t number);

    // The folder a GitHub thread's file opens under: the worktree when the file is there, else the
    // repository's checkout; none when the path leaves both (".." words, absolute, a link out).
    static std::optional<std::string> threadFileFolder(const std::string& path,
                                                       const std::optional<std::string>& worktreePath,
                                                       const std::string& repositoryPath);
    // Opens the thread's file at its line, or notes in the log why it did not.
    static void openThreadFile(const ReviewThread& thread, const std::optional<std::string>& worktreePath,
                               const std::string& repositoryPath, FileOpener& files, ErrorLog& log);
    // Opens a local-review finding's file at its line in the reviewed worktree, or notes in the log
    // that its path leaves that worktree.
    static void openFindingFile(const ReviewThread& finding, const std::string& worktreePath,
                                FileOpener& files, ErrorLog& log);

    // What a change of the lists reports: the unresolved count when the threads changed, and whether
    // the events-or-threads report is due.
    struct ChangeReport {
        std::optional<int> unresolvedThreads;
        bool reviewEventsChanged = false;
        bool operator==(const ChangeReport&) const = default;
    };
    static ChangeReport changeReport(const std::vector<ReviewComment>& oldEvents,
                                     const std::vector<ReviewThread>& oldThreads,
                                     const std::vector<ReviewComment>& newEvents,
                                     const std::vector<ReviewThread>& newThreads);

    // The view's own actions, as the thread rows run them.
    QCoro::Task<> refresh();
    QCoro::Task<> toggleResolved(ReviewThread thread);
    QCoro::Task<> toggleResolveOnPush(ReviewThread thread);
    // Runs `work` off the main thread; a failure goes to the error log. True when it succeeded and
    // this view is still there.
    QCoro::Task<bool> runReportingFailure(std::function<void()> work);

private:
    void restartLoad();
    QCoro::Task<> load(std::uint64_t generation);
    void apply(std::string description, std::vector<ReviewComment> events, std::vector<ReviewThread> threads);
    void rebuild();
    void rebuildRows(const std::vector<ReviewThread>& findings, bool waiting);
    PullRequestStore pullRequestStore() const;

    Inputs inputs_;
    Environment environment_;
    std::string description_;
    std::vector<ReviewComment> events_;
    std::vector<ReviewThread> threads_;
    bool isLoading_ = true;
    std::uint64_t loadGeneration_ = 0;
    bool loadRunning_ = false;
    QVBoxLayout* column_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
};

} // namespace corvanta
