/*
 * Reads the review again and applies the result to the model. A commit or stack target is tried
 * first through loadedTarget; without one, followChanges may move the scope and ReviewLoad reads
 * it on a worker. Both ways meet in applyLoad, which copies over what was read, and recordReload,
 * which records how it went. reloadGeneration_ ties them together: a step that resumes under an
 * outdated number stops without touching the model.
 */
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <QPointer>
#include <stdexcept>

namespace corvanta {

// Every step that resumes after work off the main thread first checks that the model still lives and
// that no newer reload has started: overlapping reloads would otherwise mix one scope's diff with
// another's commit list, whichever answer came last.
QCoro::Task<> ReviewModel::reload() {
    QPointer<ReviewModel> self(this);
    // If one reload takes number 1 and another starts before it ends, the second takes 2; the
    // first then finds 1 outdated when it resumes and leaves the rest to the second.
    auto generation = ++reloadGeneration_;
    // Selections refer to lines of the diff that is about to be replaced.
    setSelections({});

    auto targeting = loadedTarget(generation);
    auto loaded = co_await targeting;
    if (!self || !isLatest(generation))
        co_return;
    if (loaded) {
        setHasLoaded(true);
        co_return;
    }
    // Must finish before the read below is built, because it may change scope_, which that read
    // copies.
    auto following = followChanges();
    co_await following;
    if (!self || !isLatest(generation))
        co_return;

    auto reading = offMainThread(
        [git = git_, path = worktreePath_, scope = scope_, ignoring = hidesWhitespace_,
         base = baseRefProvider_] { return ReviewLoad::readScope(git, path, scope, ignoring, base); });
    auto load = co_await reading;
    if (!self || !isLatest(generation))
        co_return;
    setHasUpstream(load.hasUpstream);
    // Applied even when the load carries an error, so that the parts read before the failure still
    // show.
    applyLoad(load, false);
    std::exception_ptr failure = load.error;
    if (!failure) {
        // A message equal to originalMessage_ is only the loaded commit's text and is cleared for
        // the new commit; one the user typed stays. Clearing originalMessage_ then makes any
        // remaining text count as the user's.
        if (showsUncommitted_) {
            if (commitMessage_ == originalMessage_)
                setCommitMessage("");
            originalMessage_.clear();
        } else if (scope_ != Scope::lastCommit && load.message) {
            setCommitMessage(*load.message);
            originalMessage_ = *load.message;
        }
        auto fetching =
            offMainThread([fetch = fetchThreads_] { return fetch ? fetch() : std::vector<ReviewThread>{}; });
        std::vector<ReviewThread> threads;
        try {
            threads = co_await fetching;
        } catch (...) {
            // The operation is built never to fail; a failure leaves no threads.
        }
        if (!self || !isLatest(generation))
            co_return;
        setThreads(std::move(threads));
    }
    // A null failure is passed on purpose: recordReload treats it as a success.
    auto recording = recordReload(failure, generation);
    auto current = co_await recording;
    if (!self || !current)
        co_return;
    setHasLoaded(true);
}

// Returns false only when no target is set, which sends reload on to the scope. True means the
// reload is dealt with, also when it was overtaken or the read failed. A commit target wins over a
// stack target.
QCoro::Task<bool> ReviewModel::loadedTarget(std::uint64_t generation) {
    QPointer<ReviewModel> self(this);
    std::optional<ReviewLoad> load;
    if (commitTarget_) {
        auto reading = offMainThread(
            [git = git_, path = worktreePath_, hash = *commitTarget_, ignoring = hidesWhitespace_] {
                return ReviewLoad::readCommit(git, path, hash, ignoring);
            });
        load = co_await reading;
    } else if (stackTarget_) {
        auto reading = offMainThread(
            [git = git_, path = worktreePath_, target = *stackTarget_, ignoring = hidesWhitespace_] {
                return ReviewLoad::readStackEntry(git, path, target.parent, target.branch, ignoring);
            });
        load = co_await reading;
    } else {
        co_return false;
    }
    if (!self || !isLatest(generation))
        co_return true;
    applyLoad(*load, true);
    auto recording = recordReload(load->error, generation);
    co_await recording;
    co_return true;
}

// An absent field leaves the model's value as it is. The files and reviewed files are moved out,
// so a caller must not use them from the load afterwards.
void ReviewModel::applyLoad(ReviewLoad& load, bool isTarget) {
    if (load.showsUncommitted)
        setShowsUncommitted(*load.showsUncommitted);
    if (load.branchCommits)
        setBranchCommits(*load.branchCommits);
    if (load.localReviewContext)
        setLocalReviewContext(*load.localReviewContext);
    if (load.status) {
        setStatus(*load.status);
        environment_.errorLog->note(*load.status, repositoryName_, std::nullopt);
    }
    if (load.loadedLastCommit) {
        // The ticks belong to one commit: reloading the same hash keeps them, another hash clears
        // them. The comparison has to come before the new hash is stored.
        if (lastCommitHash_ != load.lastCommitHash)
            setExcludedFromCommit({});
        setLastCommitHash(load.lastCommitHash);
    }
    if (load.files) {
        setFiles(std::move(*load.files));
        // Replaced together with the files, so a load that read no reviewed files also drops the
        // previous ones.
        reviewedFiles_ = std::move(load.reviewed);
    }
    // The last commit's (or a target's) message is the footer's; after an upstream or branch load the
    // message is HEAD's, applied by the reload once the reads succeeded.
    if (load.message && (load.loadedLastCommit || isTarget)) {
        setCommitMessage(*load.message);
        originalMessage_ = *load.message;
    }
}

// Decides whether a failure counts against the service or just means the worktree is gone. Returns
// false when the model died or a newer reload started meanwhile, and the caller must then stop.
QCoro::Task<bool> ReviewModel::recordReload(std::exception_ptr error, std::uint64_t generation) {
    // Taken before any suspension, so the outcome is recorded under the operation that was current
    // when this began.
    auto operation = reloadOperation();
    if (!error) {
        setIsRepositoryAvailable(true);
        environment_.serviceStatus->recordSuccess(operation);
        co_return true;
    }
    QPointer<ReviewModel> self(this);
    // The path check comes first and, when it fails, spares the git call; an existing directory
    // must still be confirmed as a worktree.
    bool available = worktreeExists_ ? worktreeExists_(worktreePath_) : true;
    if (available) {
        auto asking = offMainThread([git = git_, path = worktreePath_] { return git.isWorktree(path); });
        try {
            available = co_await asking;
        } catch (...) {
            // Git could not be asked: the repository stays available.
            available = true;
        }
        if (!self || !isLatest(generation))
            co_return false;
    }
    setIsRepositoryAvailable(available);
    if (available) {
        // Rethrown to get at the exception object, which the status takes by reference. Anything
        // not derived from std::exception is wrapped in a runtime_error with its description.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            environment_.serviceStatus->record(failure, operation, ServiceStatus::holdSeconds);
        } catch (...) {
            environment_.serviceStatus->record(std::runtime_error(errorDescription(error)), operation,
                                               ServiceStatus::holdSeconds);
        }
    } else {
        // A worktree that has gone is no failing review: a note for the diagnostic log only.
        PerformanceLog::recordMessage(operation + ": " + errorDescription(error), false,
                                      PerformanceLog::isEnabled());
        environment_.serviceStatus->recordSuccess(operation);
    }
    co_return true;
}

} // namespace corvanta
