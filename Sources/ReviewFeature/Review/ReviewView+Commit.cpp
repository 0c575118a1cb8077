#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/Review/ReviewFooterView.h"
#include "ReviewFeature/Review/ReviewView.h"

#include <set>

namespace corvanta {

namespace {

// What a commit or amend needs once it has suspended: copies, since the view may be gone by then.
struct CommitContext {
    SessionService service;
    std::string worktreePath;
    UserDefaults* defaults;
    ErrorLog* errorLog;
    std::shared_ptr<std::atomic<int>> running;
    std::shared_ptr<std::set<std::string>> committing;
};

// Marks the worktree as committing for as long as it lives.
class CommittingMark {
public:
    CommittingMark(std::shared_ptr<std::set<std::string>> paths, std::string path)
        : paths_(std::move(paths)), path_(std::move(path)) {
        paths_->insert(path_);
    }
    CommittingMark(const CommittingMark&) = delete;
    CommittingMark& operator=(const CommittingMark&) = delete;
    ~CommittingMark() { paths_->erase(path_); }

private:
    std::shared_ptr<std::set<std::string>> paths_;
    std::string path_;
};

bool hasSomethingTicked(const ReviewModel& model) {
    return model.isRepositoryAvailable() && !model.files().empty() && model.committingCount() >= 1;
}

void refuse(ReviewModel& model, ErrorLog& log, const char* message) {
    model.setStatus(std::string(message));
    log.note(message, model.repositoryName(), std::nullopt);
}

// Runs the service's work off the main thread; on success clears the exclusions, reloads and asks the
// sidebar to refresh; on failure reports and keeps the selection for another try.
template <class Work>
QCoro::Task<> committing(CommitContext context, std::shared_ptr<ReviewModel> model, Work work) {
    ReviewView::TaskMark mark(context.running);
    CommittingMark committing(context.committing, context.worktreePath);
    auto running = offMainThread(std::move(work));
    try {
        co_await running;
    } catch (...) {
        context.errorLog->report(errorDescription(std::current_exception()), model->repositoryName(),
                                 std::nullopt);
        co_return;
    }
    model->setExcludedFromCommit({});
    auto reload = model->reload();
    co_await reload;
    UtilityTabTarget::requestSidebarRefresh(*context.defaults);
}

} // namespace

bool ReviewView::canCommit(const ReviewModel& model) {
    return model.showsUncommitted() && !model.files().empty() && !model.isReadOnly();
}

QCoro::Task<> ReviewView::commitOutstanding(std::shared_ptr<ReviewModel> model) {
    auto work = [service = collaborators_.service, path = worktreePath_, paths = model->pathsToCommit(),
                 message = model->commitMessage()] { service.commitOutstanding(path, paths, message); };
    return runCommit(std::move(model), nothingToCommit, std::move(work));
}

QCoro::Task<> ReviewView::amendOutstanding(std::shared_ptr<ReviewModel> model) {
    auto work = [service = collaborators_.service, path = worktreePath_, paths = model->pathsToCommit()] {
        service.amendOutstanding(path, paths);
    };
    return runCommit(std::move(model), nothingToAmend, std::move(work));
}

QCoro::Task<> ReviewView::runCommit(std::shared_ptr<ReviewModel> model, const char* refusal,
                                    std::function<void()> work) {
    CommitContext context{collaborators_.service,
                          worktreePath_,
                          &defaults(),
                          collaborators_.errorLog ? collaborators_.errorLog : &ErrorLog::shared(),
                          running_,
                          committing_};
    // Two git commits at once in one worktree fight over its index and HEAD: a second request while
    // one runs (a repeated shortcut, another window) is dropped.
    if (context.committing->contains(context.worktreePath))
        co_return;
    if (!hasSomethingTicked(*model)) {
        refuse(*model, *context.errorLog, refusal);
        co_return;
    }
    auto task = committing(context, model, std::move(work));
    co_await task;
}

// The menu's request passes the footer's own guard: without it, a request made while the last commit
// or a stack entry is shown would commit every uncommitted change, none of which the user has seen.
QCoro::Task<> ReviewView::handleCommitRequest() {
    auto model = model_;
    if (!canCommit(*model)) {
        refuse(*model, collaborators_.errorLog ? *collaborators_.errorLog : ErrorLog::shared(),
               nothingToCommit);
        co_return;
    }
    auto task = commitOutstanding(model);
    co_await task;
}

void ReviewView::refreshFooter() {
    const bool available = model_->isRepositoryAvailable();
    footerSlot_->setVisible(available);
    if (!available) {
        if (footer_) {
            delete footer_;
            footer_ = nullptr;
        }
        return;
    }
    if (!footer_) {
        QPointer<ReviewView> self(this);
        std::weak_ptr<ReviewModel> weak = model_;
        ReviewFooterView::Actions actions;
        actions.onCommit = [self, weak]() -> QCoro::Task<> {
            auto model = weak.lock();
            if (!self || !model)
                co_return;
            auto task = self->commitOutstanding(model);
            co_await task;
        };
        actions.onAmend = [self, weak]() -> QCoro::Task<> {
            auto model = weak.lock();
            if (!self || !model)
                co_return;
            auto task = self->amendOutstanding(model);
            co_await task;
        };
        actions.canCommit = [weak] {
            auto model = weak.lock();
            return model && canCommit(*model);
        };
        footer_ = new ReviewFooterView(*model_, std::move(actions), *collaborators_.defaults, footerSlot_);
        footer_->setObjectName(QStringLiteral("reviewFooter"));
        footerSlot_->layout()->addWidget(footer_);
    }
    footer_->setEnabled(!isBusy());
}

} // namespace corvanta
