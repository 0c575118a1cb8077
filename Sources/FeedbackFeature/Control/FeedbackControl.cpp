/*
 * Holds the toolbar button and decides when the popover opens and when feedback is read again. New
 * inputs and changes of the stored generation key both lead to redraw, which refreshes the icon
 * and texts, looks for a new failed push and then calls restartReload. That starts a pass only if
 * refreshID differs from the last one and the popover is open, so repeated draws cost no extra
 * reading. The popover's parts hear of changes through the changed signal, and the record is read
 * afresh through state().
 */
#include "FeedbackFeature/Control/FeedbackControl.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/FeedbackLoopIcon.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>

namespace corvanta {

namespace {
constexpr const char* middleDot = " \u00B7 ";

bool collectionPending(const PullRequestAutomation& record) {
    return record.collection && record.collection->isPending;
}
} // namespace

FeedbackControl::FeedbackControl(FeedbackControlOperations operations, FeedbackControlInputs inputs,
                                 ObservableDefaults& defaults, QWidget* parent)
    : QWidget(parent), operations_(std::move(operations)), inputs_(std::move(inputs)), defaults_(defaults),
      tasks_(new ViewTasks(this)), button_(new QToolButton(this)), icon_(new FeedbackLoopIcon(false)) {
    // The first display's record stays the base until a reload finds the branch's pull request.
    initial_ = operations_.feedbackState(inputs_.repositoryPath, inputs_.worktreePath, inputs_.summary);

    button_->setObjectName(QStringLiteral("feedbackControlButton"));
    button_->setAutoRaise(true);
    auto* face = new QHBoxLayout(button_);
    face->setContentsMargins(4, 2, 4, 2);
    face->addWidget(icon_, 0, Qt::AlignCenter);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // QToolButton works out its size from its own icon and text, not from a layout placed inside
    // it, so the room is set by hand: an icon of 20 by 16 gives at least 32 by 22.
    button_->setMinimumSize(icon_->sizeHint() + QSize(12, 6));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    connect(button_, &QToolButton::clicked, this, [this] { setPresented(!isPresented_); });

    defaults_.onChange(UtilityTabTarget::pullRequestCacheKey, this, [this] { redraw(); });
    redraw();
}

FeedbackControl::~FeedbackControl() {
    // Asks a pass still under way to stop. Its token shares the stop state, so it stays valid
    // after this source is gone.
    reloadStop_.request_stop();
}

void FeedbackControl::setInputs(FeedbackControlInputs inputs) {
    inputs_ = std::move(inputs);
    redraw();
}

void FeedbackControl::setPopoverPresenter(std::function<void(FeedbackControl&)> present) {
    presentPopover_ = std::move(present);
    // The control can be marked open before it has a presenter, for instance by a failed push
    // found during the constructor's redraw; the popover is then asked for here.
    if (isPresented_ && presentPopover_)
        presentPopover_(*this);
}

void FeedbackControl::onChange(QObject* part, std::function<void()> redraw) {
    // A change queued just before the control went (its screen closed under an open popover) is
    // still delivered to the popover's parts, which would read a control that is no more.
    QPointer<FeedbackControl> self(this);
    connect(
        this, &FeedbackControl::changed, part,
        [self, redraw = std::move(redraw)] {
            if (self)
                redraw();
        },
        Qt::QueuedConnection);
}

void FeedbackControl::follow(QObject* part, std::function<void()> redraw) {
    // One copy of the function is registered and another is run below, so plain values a lambda
    // captures and changes would drift apart. State kept between draws belongs behind a shared
    // pointer.
    onChange(part, redraw);
    redraw();
}

// --- Derived values ---

std::int64_t FeedbackControl::generation() const {
    return defaults_.store().integer(UtilityTabTarget::pullRequestCacheKey);
}

PullRequestAutomation FeedbackControl::state() const {
    // Both lookups run on every call, so code that compares several fields should take one copy
    // and read them all from it.
    const auto base = inputs_.summary ? operations_.feedbackState(inputs_.repositoryPath,
                                                                  inputs_.worktreePath, inputs_.summary)
                                      : initial_;
    return operations_.currentFeedback(base);
}

bool FeedbackControl::inputsLocked() const {
    if (isStarting_ || isCopying_ || isReviewing_ || inputs_.reviewIsBusy)
        return true;
    const auto record = state();
    return record.isLoopRunning() || collectionPending(record);
}

std::optional<std::string> FeedbackControl::startUnavailableReason() const {
    FeedbackStartConditions conditions;
    conditions.loopUnavailableReason = inputs_.loopUnavailableReason;
    conditions.isCopying = isCopying_;
    conditions.isReviewing = isReviewing_;
    conditions.reviewIsBusy = inputs_.reviewIsBusy;
    conditions.privateReviewersAvailable = privateReviewersAvailable_;
    if (inputs_.summary)
        conditions.summaryState = inputs_.summary->state;
    return startUnavailableReason(state(), conditions);
}

// Returns the first reason that holds, so the order of the tests decides what the user reads: a
// record with a pushed commit and no source selected says to wait for GitHub, not to select a
// source. An empty result means the loop may start.
std::optional<std::string>
FeedbackControl::startUnavailableReason(const PullRequestAutomation& record,
                                        const FeedbackStartConditions& conditions) {
    const bool codeRabbit = record.codeRabbitEnabled.value_or(false);
    if (record.isAutomatic)
        return "Stop the current loop before starting another.";
    if (record.pushedCommit)
        return "Wait for GitHub to confirm the push.";
    if (conditions.loopUnavailableReason)
        return conditions.loopUnavailableReason;
    if (conditions.isCopying || conditions.isReviewing || conditions.reviewIsBusy ||
        collectionPending(record))
        return "Wait for the current review or copy to finish.";
    if (record.attempt)
        return "A fix is outstanding. Stop the loop to cancel this cycle.";
    // Without a pull request the state is empty, equals neither text and passes.
    if (conditions.summaryState == "CLOSED" || conditions.summaryState == "MERGED")
        return "Autofix requires an open PR.";
    // With only autofixReviews on and private reviewers unavailable this is false and the start is
    // refused. Turning on autofixCI as well makes it true, and the start is allowed. With nothing
    // on, the last test refuses.
    const bool otherSource =
        record.autofixLocalReviews || record.autofixCI || record.autofixCopilot || codeRabbit;
    if (record.autofixReviews && !conditions.privateReviewersAvailable && !otherSource)
        return "Private reviewers require a confirmed private repository.";
    if (!otherSource && !record.autofixReviews)
        return "Select a feedback source to start a loop.";
    return std::nullopt;
}

std::string FeedbackControl::currentActivity() const {
    if (inputs_.reviewIsBusy)
        return reviewInProgressText;
    const auto record = state();
    const auto status = record.loopStatus();
    const auto activity = record.activityStatus();
    // Equal texts are shown once: "Idle" and "Idle" give "Idle", while "Running" and "Reviewing"
    // are joined by the dot.
    return status == activity ? status : status + middleDot + activity;
}

std::string FeedbackControl::refreshID() const {
    std::string identity;
    if (inputs_.summary)
        identity = inputs_.summary->url;
    else
        identity = inputs_.worktreePath.value_or(inputs_.repositoryPath);
    const std::string head = inputs_.summary ? inputs_.summary->headCommit.value_or("") : "";
    // With summary address U, no head commit, generation 7 and a closed popover this gives
    // "U##7#false". A change in any of the four parts makes restartReload act.
    return identity + "#" + head + "#" + std::to_string(generation()) + "#" +
           (isPresented_ ? "true" : "false");
}

// --- Drawing and the reload task ---

void FeedbackControl::setPresented(bool presented) {
    if (presented == isPresented_)
        return;
    // Set before the calls below: refreshID includes it, and a presenter that calls
    // setPresented(true) again returns at the check above.
    isPresented_ = presented;
    if (presented && presentPopover_)
        presentPopover_(*this);
    restartReload();
    emit changed();
}

void FeedbackControl::setShowsFindings(bool shows) {
    showsFindings_ = shows;
    emit changed();
}

void FeedbackControl::redraw() {
    const auto record = state();
    icon_->setRunning(record.isLoopRunning());
    const auto activity = QString::fromStdString(currentActivity());
    // The activity is the record's text: shown as written, never read as markup.
    hoverHelp(button_, QString::fromLatin1(label) + QString::fromUtf8(middleDot) + activity);
    button_->setAccessibleName(QString::fromLatin1(label));
    button_->setAccessibleDescription(activity);
    // A new failure opens the popover and starts the pass from within setPresented; the
    // restartReload that follows then finds the same id and does nothing.
    watchFailedPush();
    restartReload();
    emit changed();
}

void FeedbackControl::watchFailedPush() {
    // Only a new failure opens the popover; a cleared one leaves it as it is.
    const auto record = state();
    std::optional<std::string> id;
    if (record.failedPush)
        id = record.failedPush->id;
    // The last id follows a cleared failure too. After A, none, A, the second A is compared with
    // an empty value and opens the popover again; A seen twice in a row does not.
    const bool isNew = id && id != lastFailedPushID_;
    lastFailedPushID_ = id;
    if (isNew)
        setPresented(true);
}

void FeedbackControl::restartReload() {
    const auto id = refreshID();
    if (id == lastRefreshID_)
        return;
    lastRefreshID_ = id;
    // The pass under way serves an outdated id. A stop request cannot be taken back, so the next
    // pass needs a new source.
    reloadStop_.request_stop();
    reloadStop_ = std::stop_source();
    // Closing changes the id as well, so it stops the pass and starts none; opening again changes
    // it once more and reads anew.
    if (!isPresented_)
        return;
    ++reloadsStarted_;
    reload(reloadStop_.get_token());
}

void FeedbackControl::bumpGeneration() {
    UtilityTabTarget::pullRequestCacheChanged(defaults_.store());
}

QString FeedbackControl::describe(const std::exception_ptr& error) {
    return QString::fromStdString(errorDescription(error));
}

} // namespace corvanta
