#pragma once

#ifndef Q_MOC_RUN // moc cannot read the domain headers' concepts
#include "CorvantaDomain/Sessions/AgentKind.h"
#include "CorvantaUI/Kit/ViewTasks.h"
#include "FeedbackFeature/Control/FeedbackControlOperations.h"
#endif

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

class QAbstractButton;
class QToolButton;

namespace corvanta {

class FeedbackLoopIcon;
class ObservableDefaults;

// What the screen showing the control gives it at every draw.
struct FeedbackControlInputs {
    std::string repositoryPath;
    std::optional<std::string> worktreePath;
    std::optional<PullRequestSummary> summary;
    bool localOnly = false;
    bool reviewIsBusy = false;                        // the screen runs the worktree's local review itself
    std::optional<std::string> loopUnavailableReason; // why the screen allows no loop or copy now
    std::function<void(AgentKind)> onReview;          // the screen's own review, when it has one
    std::function<void(const QUrl&)> openLink;        // where a link clicked in a finding goes
};

// What decides whether a loop may start, besides the record.
struct FeedbackStartConditions {
    std::optional<std::string> loopUnavailableReason;
    bool isCopying = false;
    bool isReviewing = false;
    bool reviewIsBusy = false;
    bool privateReviewersAvailable = false;
    std::optional<std::string> summaryState; // the pull request's "OPEN", "CLOSED" or "MERGED"
};

// The toolbar control of one worktree's feedback and autofix loop: a button showing the loop icon
// that opens the loop's popover. It keeps no copy of the automation record: every use of `state()`
// re-reads the stored one, and every change of "pullRequestCacheGeneration" redraws it. Its actions
// never throw: failures land in `message()`, never in the error log.
class FeedbackControl : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* label = "Autofix feedback loop";
    static constexpr const char* reviewingText = "Reviewing local changes";
    static constexpr const char* copiedText = "Copied all available feedback";
    static constexpr const char* reviewInProgressText = "Review in progress";

    FeedbackControl(FeedbackControlOperations operations, FeedbackControlInputs inputs,
                    ObservableDefaults& defaults, QWidget* parent = nullptr);
    ~FeedbackControl() override;

    // Takes the screen's inputs of a new draw; the view state stays.
    void setInputs(FeedbackControlInputs inputs);
    const FeedbackControlInputs& inputs() const { return inputs_; }
    // Called each time the control wants its popover shown; the popover hides by `setPresented(false)`.
    void setPopoverPresenter(std::function<void(FeedbackControl&)> present);
    // Runs `redraw` after each change, once the change's signal has been delivered, so nothing is
    // replaced under its own handler; never once the control or `part` has gone. `follow` draws
    // once at once as well.
    void onChange(QObject* part, std::function<void()> redraw);
    void follow(QObject* part, std::function<void()> redraw);

    // --- Derived, recomputed on every use ---
    PullRequestAutomation state() const;
    bool inputsLocked() const;
    std::optional<std::string> startUnavailableReason() const;
    static std::optional<std::string> startUnavailableReason(const PullRequestAutomation& record,
                                                             const FeedbackStartConditions& conditions);
    std::string currentActivity() const;
    std::string refreshID() const;
    std::int64_t generation() const;

    // --- Actions ---
    // Applies the change to the stored record at once; returns whether it was stored.
    bool update(const FeedbackState::Change& change);
    QCoro::Task<> startLoop();
    QCoro::Task<> review();
    QCoro::Task<> copy();
    // The one reading pass; `stop` is requested when the pass is superseded.
    QCoro::Task<> reload(std::stop_token stop);

    // --- View state ---
    bool isStarting() const { return isStarting_; }
    bool isCopying() const { return isCopying_; }
    bool isReviewing() const { return isReviewing_; }
    bool isReading() const { return isReading_; }
    bool isLoading() const { return isLoading_; }
    bool isPresented() const { return isPresented_; }
    void setPresented(bool presented);
    bool showsFindings() const { return showsFindings_; }
    void setShowsFindings(bool shows);
    bool privateReviewersAvailable() const { return privateReviewersAvailable_; }
    const std::optional<LocalReview>& localReview() const { return localReview_; }
    const std::optional<FeedbackAvailability>& available() const { return available_; }
    const QString& message() const { return message_; }
    // The passes started so far, the one running included.
    int reloadsStarted() const { return reloadsStarted_; }
    // The passes that have ended, cancelled ones included.
    int reloadsFinished() const { return reloadsFinished_; }

    QToolButton* button() const { return button_; }

    // --- Parts the popover places; each follows the control's changes ---
    // The start button, or the stop button while the loop runs, in a host that carries the help: Qt
    // shows none over a disabled button, so a refused start still tells why.
    QWidget* makeLoopActions(QWidget* parent = nullptr);
    // The action row: the given buttons (either may be none), then "Copy all (n)".
    QWidget* makeActions(QWidget* loopActions, QWidget* reviewAction, QWidget* parent = nullptr);
    // The activity list, then the message line.
    QWidget* makeActivity(QWidget* parent = nullptr);

    // --- The configuration and the findings ---
    // A two-way link to one field of the record: reading is `state()` at that field, writing applies
    // a change setting it through `update`. Both do nothing once the control is gone.
    template <class Value> struct Binding {
        std::function<Value()> get;
        std::function<bool(const Value&)> set; // whether the change was stored
    };
    template <class Value> Binding<Value> binding(Value PullRequestAutomation::*field) {
        return binding<Value>(
            [field](const PullRequestAutomation& record) { return record.*field; },
            [field](PullRequestAutomation& record, const Value& value) { record.*field = value; });
    }
    // A field the record computes, read and written through its accessors.
    template <class Value>
    Binding<Value> binding(Value (PullRequestAutomation::*read)() const,
                           void (PullRequestAutomation::*write)(Value)) {
        return binding<Value>(
            [read](const PullRequestAutomation& record) { return (record.*read)(); },
            [write](PullRequestAutomation& record, const Value& value) { (record.*write)(value); });
    }
    template <class Value>
    Binding<Value> binding(std::function<Value(const PullRequestAutomation&)> read,
                           std::function<void(PullRequestAutomation&, const Value&)> write) {
        QPointer<FeedbackControl> self(this);
        return {[self, read] { return self ? read(self->state()) : Value{}; },
                [self, write](const Value& value) {
                    return self && self->update([write, value](PullRequestAutomation& record) {
                        write(record, value);
                    });
                }};
    }
    // The toggle shows the field and writes the user's clicks through the binding; a write that fails
    // snaps it back to the stored value.
    void bind(QAbstractButton* toggle, Binding<bool> binding);
    // Builds the source controls of the configuration; they follow `changed()` themselves.
    using SourceControls = std::function<QWidget*(FeedbackControl& control, QWidget* parent)>;
    // "Loading feedback" until the first reload ends, then the source controls (none without a
    // builder), "Push fixes automatically" unless local only, and the findings.
    QWidget* makeConfigurationSection(SourceControls sources, QWidget* parent = nullptr);
    // The last local review's disclosure: its log and one row per finding.
    QWidget* makeFindingsSection(QWidget* parent = nullptr);

signals:
    // Any view state or the stored record changed: whoever shows the control's parts draws again.
    void changed();

private:
    void redraw();
    void restartReload();
    void watchFailedPush();
    void bumpGeneration();
    static QString describe(const std::exception_ptr& error);
    template <typename Operation, typename Done, typename Failed>
    QCoro::Task<> whileBusy(bool& busy, bool newGeneration, Operation operation, Done done, Failed failed);

    FeedbackControlOperations operations_;
    FeedbackControlInputs inputs_;
    ObservableDefaults& defaults_;
    std::function<void(FeedbackControl&)> presentPopover_;
    ViewTasks* tasks_;
    QToolButton* button_;
    FeedbackLoopIcon* icon_;

    bool isStarting_ = false;
    bool privateReviewersAvailable_ = false;
    bool showsFindings_ = false;
    std::optional<LocalReview> localReview_;
    PullRequestAutomation initial_;
    QString message_;
    bool isCopying_ = false;
    bool isReviewing_ = false;
    bool isPresented_ = false;
    bool isLoading_ = true;
    bool isReading_ = false;
    std::optional<FeedbackAvailability> available_;

    std::optional<std::string> lastRefreshID_;
    std::optional<std::string> lastFailedPushID_;
    std::stop_source reloadStop_;
    int reloadsStarted_ = 0;
    int reloadsFinished_ = 0;
};

} // namespace corvanta
