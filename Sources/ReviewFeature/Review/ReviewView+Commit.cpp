#include "CorvantaData/GitHost/AccountGitIdentity.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/Review/ReviewFooterView.h"
#include "ReviewFeature/Review/ReviewView.h"

#include <QLabel>
#include <set>
#include <sstream>

namespace corvanta {

namespace {

// What a commit or amend needs once it has suspended: copies, since the view may be gone by then.
struct CommitContext {
    // What the status line calls a failure of this work.
    const char* failure;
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

constexpr const char* commitFailed = "Commit failed: ";
constexpr const char* amendFailed = "Adding to the last commit failed: ";

// Git's own reason for a failure, on one line for the status line: its first line, followed in
// brackets by git's verdict ("fatal: …") when that comes later, as after "Author identity unknown".
std::string failureReason(const std::exception_ptr& error) {
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const CommandError& failure) {
        // The description redacts credentials; what git said follows the command and its status.
        text = failure.errorDescription();
        auto said = text.find("): ");
        if (said != std::string::npos)
            text.erase(0, said + 3);
    } catch (...) {
        return errorDescription(error);
    }
    std::istringstream lines(text);
    std::string line, first, verdict;
    while (std::getline(lines, line)) {
        line = GitClient::trimmed(line);
        if (line.empty())
            continue;
        bool isVerdict = line.rfind("fatal:", 0) == 0 || line.rfind("error:", 0) == 0;
        if (first.empty())
            first = line;
        else if (isVerdict && verdict.empty() && first.rfind("fatal:", 0) != 0 &&
                 first.rfind("error:", 0) != 0)
            verdict = line;
    }
    if (first.empty())
        return errorDescription(error);
    return verdict.empty() ? first : first + " (" + verdict + ")";
}

bool isStaleReview(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const GitClient::ReviewedFilesChanged&) {
        return true;
    } catch (...) {
        return false;
    }
}

void refuse(ReviewModel& model, ErrorLog& log, const char* message) {
    model.setStatus(std::string(message));
    log.note(message, model.repositoryName(), std::nullopt);
}

// Runs the service's work off the main thread; on success clears the exclusions, reloads and asks the
// sidebar to refresh; on failure reports, says why in the status line and keeps the selection for
// another try, after a reload when the files changed since the review read them.
template <class Work>
QCoro::Task<> committing(CommitContext context, std::shared_ptr<ReviewModel> model, Work work) {
    ReviewView::TaskMark mark(context.running);
    CommittingMark committing(context.committing, context.worktreePath);
    auto running = offMainThread(std::move(work));
    std::exception_ptr failure;
    try {
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        context.errorLog->report(errorDescription(failure), model->repositoryName(), std::nullopt);
        if (isStaleReview(failure)) {
            // The user is shown the files as they are now; the reason stays beside them.
            auto reload = model->reload();
            co_await reload;
        }
        model->setStatus(context.failure + failureReason(failure));
        co_return;
    }
    // An earlier failure's reason no longer holds.
    model->setStatus(std::nullopt);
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
    QPointer<ReviewView> self(this);
    auto message = model->commitMessage();
    auto committed = std::make_shared<std::atomic<bool>>(false);
    auto work = [service = collaborators_.service, path = worktreePath_, paths = model->pathsToCommit(),
                 reviewed = model->reviewedFiles(), message, committed] {
        service.commitOutstanding(path, paths, message, reviewed);
        *committed = true;
    };
    auto running = runCommit(model, nothingToCommit, std::move(work));
    co_await running;
    // The message went into the commit; one typed while it ran is for the next commit.
    if (*committed && model->commitMessage() == message)
        model->setCommitMessage("");
    // The user may have set the identity in a terminal since the notice was shown.
    if (self && self->identityNotice_)
        self->checkIdentity();
}

QCoro::Task<> ReviewView::amendOutstanding(std::shared_ptr<ReviewModel> model) {
    auto work = [service = collaborators_.service, path = worktreePath_, paths = model->pathsToCommit(),
                 reviewed = model->reviewedFiles()] { service.amendOutstanding(path, paths, reviewed); };
    return runCommit(std::move(model), nothingToAmend, std::move(work));
}

QCoro::Task<> ReviewView::runCommit(std::shared_ptr<ReviewModel> model, const char* refusal,
                                    std::function<void()> work) {
    CommitContext context{refusal == nothingToAmend ? amendFailed : commitFailed,
                          collaborators_.service,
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
        delete identityNotice_;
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
        // Where the user commits, before a commit fails for want of a name.
        if (!identityNotice_) {
            identityNotice_ = new QLabel(QString::fromUtf8(noIdentityNotice), footerSlot_);
            identityNotice_->setObjectName(QStringLiteral("identityNotice"));
            identityNotice_->setWordWrap(true);
            identityNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
            identityNotice_->setContentsMargins(8, 6, 8, 0);
            identityNotice_->hide();
            footerSlot_->layout()->addWidget(identityNotice_);
        }
        footerSlot_->layout()->addWidget(footer_);
        checkIdentity();
    }
    footer_->setEnabled(!isBusy());
}

QCoro::Task<> ReviewView::checkIdentity() {
    TaskMark mark(running_);
    QPointer<ReviewView> self(this);
    auto asking = offMainThread([git = collaborators_.git] { return hasAccountGitIdentity(git); });
    bool known = co_await asking;
    if (self && self->identityNotice_)
        self->identityNotice_->setVisible(!known);
}

} // namespace corvanta
