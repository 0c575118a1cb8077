/*
 * Resolves review threads, either directly or by marking them through the pull request store. Both
 * coroutines hand the blocking calls to a worker and touch the model again only after checking
 * that it still lives. toggleResolveOnPush does nothing until a marking callable is set, which
 * configureResolveOnPush builds from a worktree, a git client and a store.
 */
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "ReviewFeature/Review/ReviewModel.h"
#include "ReviewFeature/Review/WorkerFailure.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace corvanta {

QCoro::Task<> ReviewModel::toggleResolved(const ReviewThread& thread) {
    QPointer<ReviewModel> self(this);
    // The ID and the flipped flag are copied here, before the first suspension, because the thread
    // reference may not outlive it. Setting and fetching share one worker call, so the fetch runs
    // after the change and is skipped if the change throws.
    auto toggling = offMainThread([set = setThreadResolved_, fetch = fetchThreads_, id = thread.resolveID,
                                   resolved = !thread.isResolved] {
        set(id, resolved);
        return fetch ? fetch() : std::vector<ReviewThread>{};
    });
    std::exception_ptr failure;
    std::vector<ReviewThread> threads;
    try {
        threads = co_await toggling;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure leaves the threads already shown in place; a success replaces them all, with an
    // empty list when no fetch callable was given.
    if (failure)
        environment_.errorLog->report(errorDescription(failure), repositoryName_, std::nullopt);
    else
        setThreads(std::move(threads));
    setHasLoaded(true);
}

QCoro::Task<> ReviewModel::toggleResolveOnPush(const ReviewThread& thread) {
    if (!resolveOnPush_)
        co_return;
    QPointer<ReviewModel> self(this);
    // The thread is captured by value, as the caller's reference may be gone by the time the
    // worker runs.
    auto marking = failureOf([mark = resolveOnPush_, thread] { mark(thread); });
    auto failure = (co_await marking).error;
    if (!self || !failure)
        co_return;
    environment_.errorLog->report(errorDescription(failure), repositoryName_, std::nullopt);
}

void ReviewModel::configureResolveOnPush(const Worktree& worktree, const GitClient& git,
                                         const PullRequestStore& pullRequests) {
    // Runs off the main thread; the counter bump goes back to it, where the defaults' observers live.
    auto* defaults = environment_.defaults;
    QPointer<ReviewModel> self(this);
    setResolveOnPush([worktree, git, pullRequests, defaults, self](const ReviewThread& thread) {
        // Git is asked on each call, since the checked-out branch can change after this setup; the
        // worktree's recorded branch is the fallback.
        auto branch = git.currentBranch(worktree.path).value_or(worktree.branch);
        auto listed = pullRequests.listing(worktree.repositoryPath,
                                           PullRequestStore::ListScope::branch(branch), 10, 60);
        auto open = std::find_if(listed.begin(), listed.end(),
                                 [](const PullRequestSummary& pull) { return pull.state == "OPEN"; });
        // Without an open pull request there is nothing to mark the thread on, so the call ends
        // without an error.
        if (open == listed.end())
            return;
        pullRequests.toggleResolveOnPush(worktree.repositoryPath, open->number, thread.resolveID);
        if (!defaults)
            return;
        // The application object is the context, not the model, which may be destroyed while this
        // is queued; self is therefore tested inside the queued call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [defaults, self] {
                if (self)
                    UtilityTabTarget::pullRequestCacheChanged(*defaults);
            },
            Qt::QueuedConnection);
    });
    setPendingResolution(
        [repositoryPath = worktree.repositoryPath, pullRequests](const ReviewThread& thread) {
            return pullRequests.pendingResolution(repositoryPath, thread.resolveID, std::nullopt);
        });
}

} // namespace corvanta
