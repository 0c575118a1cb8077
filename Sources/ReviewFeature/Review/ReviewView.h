#pragma once

// The review tab of one worktree: it builds the worktree's review model and takes its local-review
// model from the store, reads the worktree's branch stack and remembers the branch chosen in it, acts
// on the cross-window request counters, and holds the screen's column: a toolbar slot, the stack strip,
// the find bar, a feedback status slot, the diff list and the commit footer, top to bottom.
//
// A change of worktree (`setWorktree`) makes fresh models and runs the worktree task again; a task of
// the worktree before it writes nothing more. Work started by a reaction or a control finishes on the
// model it started on, even when that model has been replaced meanwhile.

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDomain/Repositories/BranchStack.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaUI/Controls/BranchStackStrip.h"
#include "ReviewFeature/Diff/ReviewFileListView.h"
#include "ReviewFeature/Diff/ReviewFindBar.h"
#include "ReviewFeature/Review/ReviewFooterView.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <QCoroTask>
#endif

#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QMenu;

namespace corvanta {

class ErrorLog;
class FileOpener;
class LocalReviewModel;
class LocalReviewStore;
class ObservableDefaults;
class ServiceStatus;

class ReviewView : public QWidget {
    Q_OBJECT
public:
    // The request counters the screen reads, and the one it moves on itself.
    static constexpr const char* commitRequestKey = "commitRequest";
    static constexpr const char* findRequestKey = "reviewFindRequest";
    static constexpr const char* findNextRequestKey = "reviewFindNextRequest";
    static constexpr const char* findPreviousRequestKey = "reviewFindPreviousRequest";
    static constexpr const char* automationGenerationKey = "pullRequestCacheGeneration";

    static constexpr const char* nothingToCommit = "Nothing ticked to commit.";
    static constexpr const char* nothingToAmend = "Nothing ticked to add to the last commit.";
    static constexpr const char* noIdentityNotice =
        "Git has no name and email for this account yet, so a commit will fail. Set them once in a "
        "terminal: git config --global user.name \"Your Name\" and git config --global user.email "
        "\"you@example.com\"";

    using CollapseOverrides = std::map<std::string, bool>; // path → collapsed

    struct Collaborators {
        GitClient git;
        GitHubClient github;
        SessionService service;
        LocalReviewStore* localReviews = nullptr; // outlives the view
        ObservableDefaults* defaults = nullptr;   // outlives the view
        // Where the models report; the shared ones when absent.
        ErrorLog* errorLog = nullptr;
        ServiceStatus* serviceStatus = nullptr;
        // Opens files from the diff list; none opens nothing.
        FileOpener* opener = nullptr;
        std::function<void(const QUrl&)> openLink{};
    };

    ReviewView(Worktree worktree, Collaborators collaborators, QWidget* parent = nullptr);
    ~ReviewView() override;

    using QWidget::show;

    // --- State --------------------------------------------------------------------------------

    const std::string& worktreePath() const { return worktreePath_; }
    const SessionService& service() const { return collaborators_.service; }
    const Worktree& worktree() const { return worktree_; }
    ReviewModel& model() const { return *model_; }
    // The model as shared with the tasks working on it.
    std::shared_ptr<ReviewModel> sharedModel() const { return model_; }
    LocalReviewModel& localReview() const { return *localReview_; }
    bool showsLocalReview() const { return showsLocalReview_; }
    void setShowsLocalReview(bool value);
    std::int64_t automationGeneration() const;
    const BranchStack& stack() const { return stack_; }
    const std::string& selectedBranch() const { return selectedBranch_; }
    bool collapsedAll() const { return collapsedAll_; }
    void setCollapsedAll(bool value);
    std::int64_t commitRequest() const;
    const CollapseOverrides& collapseOverrides() const { return collapseOverrides_; }
    void setCollapseOverrides(CollapseOverrides value);
    bool showsFind() const { return showsFind_; }
    void setShowsFind(bool value);
    std::int64_t findRequest() const;
    std::int64_t findNextRequest() const;
    std::int64_t findPreviousRequest() const;
    // A local review runs or a fix prompt is being prepared.
    bool isBusy() const;

    // A new `ReviewModel` for the worktree, its scope the one remembered for it.
    std::shared_ptr<ReviewModel> makeModel() const;
    // The store's model for the worktree path, made on first use.
    LocalReviewModel& makeLocalReview() const;

    // --- The worktree and the stack -------------------------------------------------------------

    // Shows another worktree: fresh models, the sheet closed, the stack read and a branch selected
    // again. The same path changes nothing.
    void setWorktree(Worktree worktree);
    // Selects a stack branch and reloads the diff without waiting for it.
    void show(const std::string& branch);
    // Raised by every worktree change; a worktree task of an older generation writes nothing.
    std::uint64_t worktreeGeneration() const { return worktreeGeneration_; }
    // Starts the worktree task unless it has run for this worktree; the first showing calls it.
    void start();
    bool isWorktreeTaskRunning() const { return worktreeTaskRunning_; }

    // How many of the screen's tasks (worktree task, reloads, fetches, commits) are still under way;
    // shared, so that it can be watched after the view has gone.
    std::shared_ptr<const std::atomic<int>> runningTasks() const { return running_; }
    // Counts one task for as long as it lives; made at the start of a task's frame.
    class TaskMark {
    public:
        explicit TaskMark(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) { ++*count_; }
        TaskMark(const TaskMark&) = delete;
        TaskMark& operator=(const TaskMark&) = delete;
        ~TaskMark() { --*count_; }

    private:
        std::shared_ptr<std::atomic<int>> count_;
    };

    // --- Diff list (ReviewView+DiffList.cpp) ----------------------------------------------------

    // `worktreeBeingMade`: the row of a launch whose worktree does not exist yet.
    enum class DiffListContent { notLoaded, worktreeBeingMade, repositoryUnavailable, noChanges, files };
    // What the diff list shows for the model and local review now.
    static DiffListContent diffListContent(const ReviewModel& model, const LocalReviewModel& localReview);
    // "Reject Selected Lines" can be used now.
    static bool canRejectSelected(const ReviewModel& model, const LocalReviewModel& localReview);
    DiffListContent shownDiffListContent() const { return shownContent_; }
    // The file list while it is shown; none otherwise.
    ReviewFileListView* fileList() const { return fileList_; }
    QWidget* unavailablePanel() const { return unavailablePanel_; }
    QWidget* noChangesPanel() const { return noChangesPanel_; }
    // Takes the selected lines' changes back out of the worktree, on the current model.
    QCoro::Task<> rejectSelected();

    // --- Commit and amend (ReviewView+Commit.cpp) -----------------------------------------------

    // Commits the ticked files of the uncommitted diff; never fails to its caller.
    QCoro::Task<> commitOutstanding(std::shared_ptr<ReviewModel> model);
    // Adds the ticked files to the last commit; never fails to its caller.
    QCoro::Task<> amendOutstanding(std::shared_ptr<ReviewModel> model);
    // The footer's rule: the uncommitted scope is shown, it has files and nothing is read-only.
    static bool canCommit(const ReviewModel& model);
    // The commit request from another window or the menu; finishes when its commit has.
    QCoro::Task<> handleCommitRequest();
    // The guards both share, then the service's `work` off the main thread.
    QCoro::Task<> runCommit(std::shared_ptr<ReviewModel> model, const char* refusal,
                            std::function<void()> work);

    // --- The column's parts ---------------------------------------------------------------------

    // Empty containers that the toolbar and the automation status line are put into.
    QWidget* toolbarSlot() const { return toolbarSlot_; }
    QWidget* statusSlot() const { return statusSlot_; }
    QWidget* stackSlot() const { return stackSlot_; }
    QWidget* findSlot() const { return findSlot_; }
    QWidget* diffSlot() const { return diffSlot_; }
    QWidget* footerSlot() const { return footerSlot_; }
    BranchStackStrip* stackStrip() const { return stackStrip_; }
    ReviewFindBar* findBar() const { return findBar_; }
    ReviewFooterView* footer() const { return footer_; }
    // Above the footer while the account has no git identity; none until the footer is built.
    QLabel* identityNotice() const { return identityNotice_; }
    // Asks git whether the account has an identity and shows or hides the notice.
    QCoro::Task<> checkIdentity();

signals:
    // Any of the view's state, or the model it holds, changed.
    void changed();
    // `model` and `localReview` were replaced by a worktree change.
    void modelsReplaced();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // --- ReviewView.cpp ---
    void buildColumn();
    void watchCounters();
    void attachModels();
    QCoro::Task<> runWorktreeTask(std::uint64_t generation);
    void reactToAutomationGeneration();
    void reactToModelFiles();
    void reactToLocalReview();
    void refreshStackStrip();
    void refreshFindBar();
    std::int64_t counter(const char* key) const;
    UserDefaults& defaults() const;

    // --- ReviewView+DiffList.cpp ---
    void refreshDiffList();
    void showRejectMenu(const QPoint& position);
    void addRejectAction(QMenu& menu);

    // --- ReviewView+Commit.cpp ---
    void refreshFooter();

    std::string worktreePath_;
    Worktree worktree_;
    Collaborators collaborators_;
    std::shared_ptr<ReviewModel> model_;
    QPointer<LocalReviewModel> localReview_;
    bool showsLocalReview_ = false;
    BranchStack stack_;
    std::string selectedBranch_;
    bool collapsedAll_ = false;
    CollapseOverrides collapseOverrides_;
    bool showsFind_ = false;

    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
    // The worktrees with a commit or amend of this screen under way.
    std::shared_ptr<std::set<std::string>> committing_ = std::make_shared<std::set<std::string>>();
    std::uint64_t worktreeGeneration_ = 0;
    bool started_ = false;
    bool worktreeTaskRunning_ = false;
    std::vector<QMetaObject::Connection> modelConnections_;

    QWidget* toolbarSlot_ = nullptr;
    QWidget* stackSlot_ = nullptr;
    QWidget* findSlot_ = nullptr;
    QWidget* statusSlot_ = nullptr;
    QWidget* diffSlot_ = nullptr;
    QWidget* footerSlot_ = nullptr;
    QPointer<BranchStackStrip> stackStrip_;
    QPointer<ReviewFindBar> findBar_;
    QPointer<ReviewFooterView> footer_;
    QPointer<QLabel> identityNotice_;
    QPointer<ReviewFileListView> fileList_;
    QPointer<QWidget> unavailablePanel_;
    QPointer<QWidget> noChangesPanel_;
    DiffListContent shownContent_ = DiffListContent::notLoaded;
};

} // namespace corvanta
