#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Diffs/DiffFile.h"
#include "CorvantaDomain/Kit/SerialQueue.h"
#include "CorvantaDomain/Reviews/LocalReview.h"
#include "CorvantaDomain/Sessions/AgentKind.h"

#include <QCoroTask>
#endif
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

struct SessionService;

// The local review of one worktree as the review screen shows it: the stored review, the reviewer and
// instructions of the next run, whether a run or a fix prompt is under way, whether the review still
// matches the code, and the prepared fix prompt. Main thread only. Every value field signals `changed`
// with its name only when an assignment really changes it. The guards (`isRunning`, `isPreparing`) are
// checked and set before the first suspension; the blocking operations run on workers, the store's
// writes and reloads one after the other in the order they were asked for.
class LocalReviewModel : public QObject {
    Q_OBJECT
public:
    enum class Field {
        reviewer,
        isRunning,
        isPreparing,
        isOutdated,
        error,
        reviewInstructions,
        prompt,
        showsPrompt,
        review,
        revisionChanged
    };
    Q_ENUM(Field)

    // The blocking operations the model is made with, bound to one worktree.
    struct Operations {
        // The stored review; none when there is none.
        std::function<std::optional<LocalReview>()> load;
        std::function<AgentKind()> reviewer;
        // The instructions when the stored review has none: the user's "Local review" prompt.
        std::function<std::string()> defaultInstructions;
        std::function<LocalReview(const std::vector<DiffFile>& files, const std::string& commitContext,
                                  AgentKind reviewer, const std::string& instructions)>
            run;
        // Stops a run under way and every later one; called when the model goes. May be empty.
        std::function<void()> stopRuns;
        std::function<std::string()> revision;
        std::function<void(const LocalReview&)> save;
        // Sets one finding's resolution in the stored review when it is still of the run `runID`, and
        // answers the review stored afterwards (another run's, untouched, when it was replaced).
        std::function<std::optional<LocalReview>(const std::optional<std::string>& runID,
                                                 const std::string& threadID, bool resolved)>
            setResolved;

        // Bound to the service's local-review operations and its user defaults.
        static Operations bound(const SessionService& service, const std::string& worktreePath);
    };

    // An asynchronous reader of the diff now on screen.
    using FilesReader = std::function<QCoro::Task<std::vector<DiffFile>>()>;

    LocalReviewModel(const SessionService& service, const std::string& worktreePath,
                     QObject* parent = nullptr);
    explicit LocalReviewModel(Operations operations, QObject* parent = nullptr);
    ~LocalReviewModel() override;

    AgentKind reviewer() const { return reviewer_; }
    bool isRunning() const { return isRunning_; }
    bool isPreparing() const { return isPreparing_; }
    bool isOutdated() const { return isOutdated_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::string& reviewInstructions() const { return reviewInstructions_; }
    const std::string& prompt() const { return prompt_; }
    bool showsPrompt() const { return showsPrompt_; }
    const std::optional<LocalReview>& review() const { return review_; }

    void setReviewer(AgentKind value);
    void setReviewInstructions(std::string value);
    void setPrompt(std::string value);
    void setShowsPrompt(bool value);
    // Saves a present review, even an unchanged one.
    void setReview(std::optional<LocalReview> value);

    // A review without failure, with unresolved findings, current, and nothing under way or failed.
    bool canPrepare() const;

    // Runs a review of `files`; a second start while one runs or a prompt is prepared does nothing.
    QCoro::Task<> start(std::vector<DiffFile> files, std::string commitContext);
    // Marks the review outdated when the diff on screen is not the reviewed one or the worktree moved on.
    void update(const std::vector<DiffFile>& files);
    // Prepares the fix prompt of one finding, or of every unresolved one; true when `prompt` holds it.
    QCoro::Task<bool> prepare(std::optional<std::string> threadID, FilesReader files);
    // Flips a finding's resolution; nothing while a run or a preparation is under way.
    void toggleResolved(const std::string& threadID);
    // Shows the stored review again when the automation changed it.
    void refreshAutomation();
    // A reload or resolution flip asked for has not answered yet.
    bool isReading() const { return unanswered_ > 0; }

signals:
    void changed(corvanta::LocalReviewModel::Field field);

private:
    template <class T> void assign(T& field, T value, Field name);
    void setError(std::optional<std::string> value);
    void setRunning(bool value);
    void setPreparing(bool value);
    void setOutdated(bool value);
    void setRevisionChanged(bool value);
    // Shows a review read from the store, without saving it again, and its failure as the error.
    void showStored(std::optional<LocalReview> stored);
    // Queues a write or reload whose answer, a stored review, is shown unless a later one was queued
    // meanwhile: an answer read before a later change would show the review as it was before it.
    void queueReading(std::function<std::optional<LocalReview>()> reading);

    Operations operations_;
    // Writes and reloads of the stored review, in the order they were asked for.
    std::shared_ptr<SerialQueue> writes_;
    // Counts what was queued; only the answer of the latest is shown.
    std::uint64_t queued_ = 0;
    int unanswered_ = 0;

    AgentKind reviewer_ = AgentKind::codexCLI;
    bool isRunning_ = false;
    bool isPreparing_ = false;
    bool isOutdated_ = false;
    std::optional<std::string> error_;
    std::string reviewInstructions_;
    std::string prompt_;
    bool showsPrompt_ = false;
    std::optional<LocalReview> review_;
    bool revisionChanged_ = false;
};

} // namespace corvanta
