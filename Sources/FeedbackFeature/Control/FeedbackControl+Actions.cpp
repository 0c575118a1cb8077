#include "CorvantaUI/Controls/CopyButtons.h"
#include "FeedbackFeature/Control/FeedbackControl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <type_traits>

namespace corvanta {

bool FeedbackControl::update(const FeedbackState::Change& change) {
    try {
        operations_.updateFeedback(state(), change);
    } catch (...) {
        // The settings snap back on the next draw: they read the stored record.
        message_ = describe(std::current_exception());
        emit changed();
        return false;
    }
    message_.clear();
    bumpGeneration();
    emit changed();
    return true;
}

// Runs `operation` on the current record on the worker with `busy` raised, the control drawn again
// around it. `done` gets what the operation returned; a failure goes into the message, then to
// `failed`. When the control went away meanwhile, nothing of it is touched.
template <typename Operation, typename Done, typename Failed>
QCoro::Task<> FeedbackControl::whileBusy(bool& busy, bool newGeneration, Operation operation, Done done,
                                         Failed failed) {
    busy = true;
    emit changed();
    try {
        auto running =
            tasks_->run([operation = std::move(operation), record = state()] { return operation(record); });
        if constexpr (std::is_void_v<std::invoke_result_t<Operation, const PullRequestAutomation&>>) {
            co_await running;
            done();
        } else {
            done(co_await running);
        }
    } catch (const ViewGone&) {
        co_return;
    } catch (...) {
        message_ = describe(std::current_exception());
        failed();
    }
    busy = false;
    if (newGeneration)
        bumpGeneration();
    emit changed();
}

QCoro::Task<> FeedbackControl::startLoop() {
    // A second press while the first start runs would start the loop twice.
    if (isStarting_)
        co_return;
    auto starting = whileBusy(
        isStarting_, true, operations_.startFeedbackLoop, [] {}, [] {});
    co_await starting;
}

QCoro::Task<> FeedbackControl::review() {
    if (isReviewing_)
        co_return;
    message_ = QString::fromLatin1(reviewingText);
    auto reviewing = whileBusy(
        isReviewing_, true, operations_.reviewLocalFeedback,
        [this] {
            showsFindings_ = true;
            message_.clear();
        },
        [] {});
    co_await reviewing;
}

QCoro::Task<> FeedbackControl::copy() {
    if (isCopying_)
        co_return;
    // Cleared before anything else, so a failed copy never leaves older text to paste.
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->clear();
    auto copying = whileBusy(
        isCopying_, false, operations_.copyFeedback,
        [this](const std::string& text) {
            copyToPasteboard(QString::fromStdString(text));
            message_ = QString::fromLatin1(copiedText);
        },
        [this] { available_.reset(); });
    co_await copying;
}

QCoro::Task<> FeedbackControl::reload(std::stop_token stop) {
    isReading_ = true;
    emit changed();
    const auto finish = [this] {
        isLoading_ = false;
        isReading_ = false;
        ++reloadsFinished_;
        emit changed();
    };
    try {
        if (!inputs_.localOnly && !inputs_.summary && inputs_.worktreePath) {
            try {
                auto finding =
                    tasks_->run([find = operations_.feedbackSummary, repository = inputs_.repositoryPath,
                                 worktree = *inputs_.worktreePath] { return find(repository, worktree); });
                const auto found = co_await finding;
                initial_ = operations_.feedbackState(inputs_.repositoryPath, inputs_.worktreePath, found);
            } catch (const ViewGone&) {
                throw;
            } catch (...) {
                if (!stop.stop_requested())
                    message_ = describe(std::current_exception());
                finish();
                co_return;
            }
        }

        if (state().number > 0) {
            auto asking = tasks_->run([ask = operations_.privateReviewersAvailable,
                                       repository = inputs_.repositoryPath] { return ask(repository); });
            privateReviewersAvailable_ = co_await asking;
        } else {
            privateReviewersAvailable_ = false;
        }

        const auto record = state();
        const auto reviewPath =
            record.feedbackWorktreePath
                ? record.feedbackWorktreePath
                : (record.localWorktreePath ? record.localWorktreePath : inputs_.worktreePath);
        if (reviewPath) {
            auto reading =
                tasks_->run([read = operations_.localReview, path = *reviewPath] { return read(path); });
            localReview_ = co_await reading;
        }

        try {
            auto recovering =
                tasks_->run([recover = operations_.recoverFeedback, record = state()] { recover(record); });
            co_await recovering;
        } catch (const ViewGone&) {
            throw;
        } catch (...) {
            if (!stop.stop_requested())
                message_ = describe(std::current_exception());
            finish();
            co_return;
        }

        if (!isCopying_ && !isReviewing_) {
            try {
                auto reading = tasks_->run(
                    [read = operations_.availableFeedback, record = state()] { return read(record); });
                auto availability = co_await reading;
                if (!stop.stop_requested()) {
                    if (availability.localReview)
                        localReview_ = availability.localReview;
                    available_ = std::move(availability);
                }
            } catch (const ViewGone&) {
                throw;
            } catch (...) {
                if (!stop.stop_requested())
                    message_ = describe(std::current_exception());
            }
        }
        finish();
    } catch (const ViewGone&) {
        // The control went away while a call ran: nothing of it is left to write to.
    } catch (...) {
        // The reads that cannot fail did: the pass ends with what it read so far.
        if (!stop.stop_requested())
            message_ = describe(std::current_exception());
        finish();
    }
}

} // namespace corvanta
