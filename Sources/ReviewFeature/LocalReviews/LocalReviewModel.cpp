/*
 * Keeps the state of a worktree's review and moves it between the screen, the workers and the
 * store. `start` runs the reviewer, saves its answer and compares revisions; `prepare` checks that
 * same review against the diff and the code on disk before it builds a prompt. Field changes go
 * through `assign`, which sends the signal. Saves, reloads and resolution flips share one serial
 * queue and one counter, so a late answer from the store cannot replace newer state. Code that
 * resumes after a wait tests a `QPointer` before it touches the model.
 */
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"

#include "CorvantaData/Autofix/FeedbackPrompt.h"
#include "CorvantaData/LocalReviews/LocalReviewInput.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "ReviewFeature/Review/WorkerFailure.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <memory>
#include <stop_token>

namespace corvanta {

LocalReviewModel::Operations LocalReviewModel::Operations::bound(const SessionService& service,
                                                                 const std::string& worktreePath) {
    // The operations are called after this function has returned, so they hold their own copies
    // and not the `service` reference.
    auto reviews = service.localReviews();
    auto defaults = service.defaults;
    Operations made;
    made.load = [reviews, worktreePath] { return reviews.localReview(worktreePath); };
    made.reviewer = [reviews, defaults, worktreePath] {
        return reviews.localReviewer(worktreePath, *defaults);
    };
    made.defaultInstructions = [defaults] { return text(FeedbackPrompt::localReview, *defaults); };
    // One stop source serves all runs of this model. A stop request cannot be taken back, so a run
    // begun after `stopRuns` receives a token that is already stopped.
    auto stop = std::make_shared<std::stop_source>();
    made.run = [reviews, worktreePath, stop](const std::vector<DiffFile>& files,
                                             const std::string& commitContext, AgentKind reviewer,
                                             const std::string& instructions) {
        return reviews.runLocalReview(files, worktreePath, reviewer, instructions, commitContext, "",
                                      stop->get_token());
    };
    made.stopRuns = [stop] { stop->request_stop(); };
    made.revision = [reviews, worktreePath] { return reviews.localReviewRevision(worktreePath); };
    made.save = [reviews, worktreePath](const LocalReview& review) {
        reviews.saveLocalReview(review, worktreePath);
    };
    made.setResolved = [reviews, worktreePath](const std::optional<std::string>& runID,
                                               const std::string& threadID, bool resolved) {
        return reviews.setResolved(worktreePath, runID, threadID, resolved);
    };
    return made;
}

LocalReviewModel::LocalReviewModel(const SessionService& service, const std::string& worktreePath,
                                   QObject* parent)
    : LocalReviewModel(Operations::bound(service, worktreePath), parent) {}

LocalReviewModel::LocalReviewModel(Operations operations, QObject* parent)
    : QObject(parent), operations_(std::move(operations)),
      writes_(std::make_shared<SerialQueue>("local review writes")) {
    // The stored review is read on the calling thread, so the model has its content as soon as it
    // is made. The fields are set directly, without signals.
    auto stored = operations_.load();
    review_ = stored;
    error_ = stored ? stored->failure : std::nullopt;
    reviewer_ = operations_.reviewer();
    reviewInstructions_ =
        stored && stored->instructions ? *stored->instructions : operations_.defaultInstructions();
}

// Pending writes finish before the model goes; what they answer is dropped. A reviewer still running
// is stopped: nothing would show its answer, and it would hold a worker the application waits for
// when it quits.
LocalReviewModel::~LocalReviewModel() {
    if (operations_.stopRuns)
        operations_.stopRuns();
}

// --- Fields -------------------------------------------------------------------------------------------

template <class T> void LocalReviewModel::assign(T& field, T value, Field name) {
    // An equal value ends here. This also ends the round trip in which a listener answers
    // `changed` by setting the same value again.
    if (field == value)
        return;
    // The field is stored before the signal goes out, so a listener that reads the model sees the
    // new value.
    field = std::move(value);
    emit changed(name);
}

void LocalReviewModel::setReviewer(AgentKind value) {
    assign(reviewer_, value, Field::reviewer);
}
void LocalReviewModel::setReviewInstructions(std::string value) {
    assign(reviewInstructions_, std::move(value), Field::reviewInstructions);
}
void LocalReviewModel::setPrompt(std::string value) {
    assign(prompt_, std::move(value), Field::prompt);
}
void LocalReviewModel::setShowsPrompt(bool value) {
    assign(showsPrompt_, value, Field::showsPrompt);
}
void LocalReviewModel::setError(std::optional<std::string> value) {
    assign(error_, std::move(value), Field::error);
}
void LocalReviewModel::setRunning(bool value) {
    assign(isRunning_, value, Field::isRunning);
}
void LocalReviewModel::setPreparing(bool value) {
    assign(isPreparing_, value, Field::isPreparing);
}
void LocalReviewModel::setOutdated(bool value) {
    assign(isOutdated_, value, Field::isOutdated);
}
void LocalReviewModel::setRevisionChanged(bool value) {
    assign(revisionChanged_, value, Field::revisionChanged);
}

void LocalReviewModel::setReview(std::optional<LocalReview> value) {
    if (value) {
        // Counting the save makes the answers of earlier readings stale: if a reload was queued as
        // 4, this save makes the count 5 and answer 4 is not shown.
        ++queued_;
        // The task takes copies of the operation and the review, so the worker never reads the
        // model's fields.
        writes_->async([save = operations_.save, review = *value] {
            try {
                save(review);
            } catch (const std::exception&) {
                // A failed write is not reported: the shown review stays what the user sees.
            }
        });
    }
    assign(review_, std::move(value), Field::review);
}

void LocalReviewModel::showStored(std::optional<LocalReview> stored) {
    // When nothing changed the error is left alone too, so a reload does not wipe the message of a
    // failed run.
    if (stored == review_)
        return;
    // Copied out first, because the next step moves the review away.
    auto failure = stored ? stored->failure : std::nullopt;
    assign(review_, std::move(stored), Field::review);
    setError(std::move(failure));
}

bool LocalReviewModel::canPrepare() const {
    return review_ && !review_->failure && !review_->threads.empty() && review_->remaining() > 0 &&
           !isOutdated_ && !isRunning_ && !isPreparing_ && !error_;
}

// --- Runs and outdatedness ---------------------------------------------------------------------------

QCoro::Task<> LocalReviewModel::start(std::vector<DiffFile> files, std::string commitContext) {
    if (isRunning_ || isPreparing_)
        co_return;
    setRunning(true);
    setError(std::nullopt);
    setPrompt("");
    // The model can be destroyed while the coroutine is suspended, so after each wait this pointer
    // is tested before any member is used.
    QPointer<LocalReviewModel> alive(this);

    // Reviewer and instructions are copied at this moment; changing them during the run affects
    // only the next one.
    auto running = outcomeOf(
        [run = operations_.run, files, commitContext, reviewer = reviewer_,
         instructions = reviewInstructions_] { return run(files, commitContext, reviewer, instructions); });
    auto result = co_await running;
    if (!alive)
        co_return;
    // A run that threw leaves the earlier review in place and shows only the error.
    if (result.error) {
        setError(errorDescription(result.error));
        setRunning(false);
        co_return;
    }
    // A review that carries a failure is still saved and shown; its failure then becomes the
    // error.
    setReview(result.value);
    setError(result.value->failure);

    // Asked only now, after the reviewer finished: an edit made during the run marks the review outdated.
    auto reading = outcomeOf([read = operations_.revision] { return read(); });
    auto revision = co_await reading;
    if (!alive)
        co_return;
    if (revision.error) {
        setError(errorDescription(revision.error));
        setRunning(false);
        co_return;
    }
    // Must come before `update`, which reads this flag to decide whether the diff needs comparing
    // at all.
    setRevisionChanged(*revision.value != result.value->revision);
    update(files);
    setRunning(false);
}

void LocalReviewModel::update(const std::vector<DiffFile>& files) {
    if (!review_)
        return;
    // A moved revision settles the matter whatever the diff says. The flag stays until a later run
    // compares revisions again.
    if (revisionChanged_) {
        setOutdated(true);
        return;
    }
    // The result can go either way: a diff brought back to the reviewed state makes the review
    // current again.
    setOutdated(LocalReviewInput::fingerprint(LocalReviewInput::snapshot(files)) != review_->snapshot);
}

// --- Fix prompts --------------------------------------------------------------------------------------

QCoro::Task<bool> LocalReviewModel::prepare(std::optional<std::string> threadID, FilesReader files) {
    if (!canPrepare())
        co_return false;
    // A reload may replace `review_` during the waits below. The copy ensures that the revision
    // compared and the prompt built belong to the same review.
    auto kept = *review_;
    setPreparing(true);
    setError(std::nullopt);
    QPointer<LocalReviewModel> alive(this);

    std::vector<DiffFile> shown;
    std::exception_ptr failure;
    try {
        auto reading = files();
        shown = co_await reading;
    } catch (...) {
        // Only kept here and reported further down, since `setError` must not run before the test
        // that the model still exists.
        failure = std::current_exception();
    }
    if (!alive)
        co_return false;
    if (failure) {
        // The diff could not be read again: nothing is offered.
        setError(errorDescription(failure));
        setPreparing(false);
        co_return false;
    }
    // The freshly read diff is judged first; the revision on disk is asked for only if the review
    // still matches it.
    update(shown);
    if (isOutdated_) {
        setPreparing(false);
        co_return false;
    }

    std::optional<std::string> revision;
    {
        auto reading = offMainThread([read = operations_.revision] { return read(); });
        try {
            revision = co_await reading;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!alive)
        co_return false;
    if (failure) {
        setError(errorDescription(failure));
        setPreparing(false);
        co_return false;
    }
    if (*revision != kept.revision) {
        // The code on disk moved on although the diff on screen did not show it.
        setRevisionChanged(true);
        // With `revisionChanged_` set as well, a later `update` with a matching diff does not
        // clear this again.
        setOutdated(true);
        setPreparing(false);
        co_return false;
    }
    // No prompt may come back for this finding; then the previous prompt text stays and the answer
    // is false.
    auto text = kept.prompt(threadID);
    if (text)
        setPrompt(*text);
    setPreparing(false);
    co_return text.has_value();
}

// --- Resolutions and reloads -----------------------------------------------------------------------

void LocalReviewModel::toggleResolved(const std::string& threadID) {
    if (isRunning_ || isPreparing_ || !review_)
        return;
    // The flip is made in a copy, because `assign` compares with `review_` and would send no
    // signal had that been changed in place.
    auto flipped = *review_;
    auto thread = std::find_if(flipped.threads.begin(), flipped.threads.end(),
                               [&](const ReviewThread& each) { return each.id == threadID; });
    if (thread == flipped.threads.end())
        return;
    thread->isResolved = !thread->isResolved;
    bool resolved = thread->isResolved;
    // Shown at once, before the store answers. `assign` is used because `setReview` would also
    // queue a save of the whole review.
    assign(review_, std::optional<LocalReview>(flipped), Field::review);

    // The resolution is written into the review as stored now, not over it with this copy: what the
    // automation recorded meanwhile stays, and a review of a newer run is never overwritten.
    queueReading([setResolved = operations_.setResolved, runID = flipped.runID, threadID, resolved] {
        return setResolved(runID, threadID, resolved);
    });
}

void LocalReviewModel::refreshAutomation() {
    // Read after the writes asked for before, so a reload never brings back what was just replaced.
    queueReading(operations_.load);
}

void LocalReviewModel::queueReading(std::function<std::optional<LocalReview>()> reading) {
    // Each reading remembers its place in the count. If a reload takes 7 and a flip then takes 8,
    // answer 7 only lowers `unanswered_` from 2 to 1, and answer 8 is the one shown.
    auto sequence = ++queued_;
    ++unanswered_;
    QPointer<LocalReviewModel> alive(this);
    writes_->async([alive, sequence, reading = std::move(reading)] {
        // None when the reading failed: then only the count of answers moves.
        std::optional<std::optional<LocalReview>> stored;
        try {
            stored = reading();
        } catch (const std::exception&) {
        }
        // Posted to the application object, so the answer is handled on the main thread, and the
        // post does not depend on a model that may be gone. `alive` is therefore tested only on
        // that thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, sequence, stored] {
                if (!alive)
                    return;
                // Lowered for failed and outdated readings too, otherwise `isReading` would stay
                // true.
                --alive->unanswered_;
                // The outer optional tells whether the reading succeeded. An inner none is a real
                // answer, that no review is stored, and clears the one shown.
                if (stored && alive->queued_ == sequence)
                    alive->showStored(*stored);
            },
            Qt::QueuedConnection);
    });
}

} // namespace corvanta
