/*
 * Builds a row of buttons and counters once and redraws it in refresh whenever a bound model
 * signals. The scope and whitespace buttons write to the model and start a reload, whose results
 * come back as model signals, not as a return value. Each refresh ends in refreshFeedback, which
 * hands the feedback control new inputs when they differ. The collapse state is just a mirror: a
 * press asks the owner to flip it, and the owner answers through setCollapsedAll. Without a model
 * the button groups are disabled and the counts read zero.
 */
#include "ReviewFeature/Review/ReviewToolbar.h"

#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "FeedbackFeature/Control/FeedbackControl.h"
#include "FeedbackFeature/Control/FeedbackPopover.h"
#include "ReviewFeature/Diff/DiffStatText.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/Review/ReviewIconButton.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace corvanta {

namespace {

constexpr int rowSpacing = 8;
constexpr int groupSpacing = 2;
constexpr int groupMargin = 2;

struct ScopeFace {
    const char* symbol;
    const char* help;
};

ScopeFace face(ReviewScope scope) {
    switch (scope) {
    case ReviewScope::uncommitted:
        return {"pencil", "Review uncommitted changes"};
    case ReviewScope::lastCommit:
        return {"clock", "Review the last commit"};
    case ReviewScope::upstream:
        return {"icloud.and.arrow.up", "Review the commits not yet on this branch's own origin ref; dimmed "
                                       "until the branch has been pushed"};
    case ReviewScope::branch:
        return {"arrow.triangle.branch", "Review every commit on the branch against its merge base"};
    }
    // Reached only by a value outside the cases above, which would otherwise run off the end of
    // the function.
    return {"", ""};
}

// The scope's numeric value is its slot in `scopeButtons_`, so it has to be a valid position in
// that array.
std::size_t index(ReviewScope scope) {
    return static_cast<std::size_t>(scope);
}

// Runs the task to its end from the event loop; the coroutine frees itself then.
QCoro::Task<> detached(std::function<QCoro::Task<>()> body) {
    // `body` is taken by value so that it lives in this coroutine's frame: a lambda coroutine
    // reads its captures from the closure, which therefore has to outlive each suspension.
    try {
        // Named, not a temporary of the co_await expression: g++ 12 may destroy such temporaries twice.
        auto task = body();
        co_await task;
    } catch (...) {
        // The model's reload reports its own failures.
    }
}

void reloadLater(QPointer<ReviewModel> model) {
    // Dropping the returned task does not cancel it. A QCoro task starts at once, so the reload
    // runs to its first suspension inside this call and the event loop resumes the rest; whatever
    // the reload depends on must be set beforehand.
    detached([model]() -> QCoro::Task<> {
        if (!model)
            co_return;
        auto reloading = model->reload();
        co_await reloading;
    });
}

} // namespace

ReviewToolbar::ReviewToolbar(ObservableDefaults& defaults, std::optional<FeedbackControlOperations> feedback,
                             Actions actions, QWidget* parent)
    : QWidget(parent), defaults_(defaults), feedbackOperations_(std::move(feedback)),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("reviewToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rowSpacing);

    scopeGroup_ = capsuleGroup("reviewScopeGroup");
    for (auto scope : scopes) {
        const auto shown = face(scope);
        auto* button = new ReviewIconButton(
            shown.symbol, QString::fromUtf8(shown.help), [this, scope] { pressScope(scope); }, scopeGroup_);
        button->setObjectName(QString::fromStdString("scope-" + storageName(scope)));
        scopeGroup_->layout()->addWidget(button);
        scopeButtons_[index(scope)] = button;
    }
    row->addWidget(scopeGroup_);
    row->addStretch(1);

    displayGroup_ = capsuleGroup("reviewDisplayGroup");
    // The help stays empty here because the refresh that ends the constructor writes it to match
    // the current state.
    collapse_ = new ReviewIconButton(
        "eye.slash", QString(), [this] { pressCollapse(); }, displayGroup_);
    collapse_->setObjectName(QStringLiteral("collapseAllToggle"));
    whitespace_ = new ReviewIconButton(
        "textformat", QString(), [this] { pressWhitespace(); }, displayGroup_);
    whitespace_->setObjectName(QStringLiteral("whitespaceToggle"));
    displayGroup_->layout()->addWidget(collapse_);
    displayGroup_->layout()->addWidget(whitespace_);
    row->addWidget(displayGroup_);
    row->addStretch(1);

    fileCount_ = new QLabel(fileCountText(0), this);
    fileCount_->setObjectName(QStringLiteral("reviewFileCount"));
    fileCount_->setTextFormat(Qt::PlainText);
    hoverHelp(fileCount_, QString::fromUtf8(fileCountHelp));
    row->addWidget(fileCount_);

    const InterfaceStyle style(defaults_.store());
    lineCounts_ = new DiffStatText(0, 0, style.font(TextStyle::callout), this);
    lineCounts_->setObjectName(QStringLiteral("reviewLineCounts"));
    hoverHelp(lineCounts_, QString::fromUtf8(lineCountHelp));
    row->addWidget(lineCounts_);

    // The refresh button enables itself when its action ends: the busy rule goes on a host around it.
    refreshHost_ = new QWidget(this);
    refreshHost_->setObjectName(QStringLiteral("reviewRefreshHost"));
    auto* refreshLayout = new QHBoxLayout(refreshHost_);
    refreshLayout->setContentsMargins(0, 0, 0, 0);
    refresh_ = new RefreshButton(
        [this]() -> QCoro::Task<> {
            // The model is looked up at the press, not when the button is made, since bind may
            // have replaced it. The reload is awaited, unlike the detached one of the other
            // buttons, so that the button's action lasts as long as the reload does.
            QPointer<ReviewModel> model = model_;
            if (!model)
                co_return;
            auto reloading = model->reload();
            co_await reloading;
        },
        refreshHost_);
    refresh_->setObjectName(QStringLiteral("reviewRefreshButton"));
    refresh_->setFlat(true);
    hoverHelp(refresh_, QString::fromUtf8(refreshHelp));
    refreshLayout->addWidget(refresh_);
    row->addWidget(refreshHost_);

    feedbackHost_ = new QWidget(this);
    feedbackHost_->setObjectName(QStringLiteral("reviewFeedbackHost"));
    auto* feedbackLayout = new QHBoxLayout(feedbackHost_);
    feedbackLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(feedbackHost_);

    // Has to follow the building of the row: applyStyle reads both groups and the count label.
    onFontChange(defaults_, this, [this] { applyStyle(); });
    applyStyle();
    refresh();
}

ReviewToolbar::~ReviewToolbar() = default;

QWidget* ReviewToolbar::capsuleGroup(const char* name) {
    auto* group = new QWidget(this);
    // applyStyle uses this name as its style sheet selector, so it must differ per group; it also
    // keeps the background off the buttons inside.
    group->setObjectName(QString::fromLatin1(name));
    group->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(groupMargin, groupMargin, groupMargin, groupMargin);
    layout->setSpacing(groupSpacing);
    return group;
}

QString ReviewToolbar::fileCountText(std::size_t count) {
    // Zero takes the plural: 0 gives "0 files", 1 gives "1 file".
    if (count == 1)
        return QStringLiteral("1 file");
    return QStringLiteral("%1 files").arg(count);
}

bool ReviewToolbar::isBusy(const LocalReviewModel* localReview) {
    return localReview && (localReview->isRunning() || localReview->isPreparing());
}

ReviewIconButton* ReviewToolbar::scopeButton(ReviewScope scope) const {
    return scopeButtons_[index(scope)];
}

void ReviewToolbar::bind(const Worktree& worktree, ReviewModel* model, LocalReviewModel* localReview) {
    // Compared before `worktree_` is overwritten. A missing control counts as a new worktree, so
    // the first bind makes one whatever the path; without feedback operations none is made at all.
    const bool newWorktree = !feedback_ || worktree.path != worktree_.path;
    worktree_ = worktree;
    disconnect(modelChanges_);
    disconnect(localReviewChanges_);
    model_ = model;
    localReview_ = localReview;
    if (model)
        modelChanges_ = connect(model, &ReviewModel::changed, this, [this] { refresh(); });
    if (localReview)
        localReviewChanges_ = connect(localReview, &LocalReviewModel::changed, this, [this] { refresh(); });

    if (newWorktree && feedbackOperations_) {
        // Another worktree gets a control with fresh state.
        delete feedback_;
        feedback_ = new FeedbackControl(*feedbackOperations_, {}, defaults_, feedbackHost_);
        feedback_->setObjectName(QStringLiteral("reviewFeedbackControl"));
        FeedbackPopover::attach(
            *feedback_, defaults_,
            FeedbackPopover::standardSections(*feedback_, defaults_, actions_.openSettings));
        feedbackHost_->layout()->addWidget(feedback_);
    }
    // Also gives a control made just above its first inputs, by way of refreshFeedback.
    refresh();
}

void ReviewToolbar::setCollapsedAll(bool collapsedAll) {
    collapsedAll_ = collapsedAll;
    refresh();
}

void ReviewToolbar::pressScope(ReviewScope scope) {
    if (!model_)
        return;
    // Scope and commit target are both settled before the reload starts, because it loads a chosen
    // commit, a stack entry or the scope. Pressing the scope already shown still counts: the model
    // remembers it and reloads.
    model_->setScope(scope);
    model_->setCommitTarget(std::nullopt);
    if (actions_.clearCollapseOverrides)
        actions_.clearCollapseOverrides();
    reloadLater(model_);
}

void ReviewToolbar::pressCollapse() {
    // `collapsedAll_` is not touched here; the new value returns from the screen through
    // setCollapsedAll.
    if (actions_.toggleCollapsedAll)
        actions_.toggleCollapsedAll();
}

void ReviewToolbar::pressWhitespace() {
    if (!model_)
        return;
    model_->setHidesWhitespace(!model_->hidesWhitespace());
    reloadLater(model_);
}

void ReviewToolbar::requestReview(AgentKind agent) {
    // The reviewer is set before the sheet opens, so the sheet is built on a model that already
    // names the chosen agent.
    if (localReview_ && localReview_->reviewer() != agent)
        localReview_->setReviewer(agent);
    if (actions_.showLocalReview)
        actions_.showLocalReview();
}

void ReviewToolbar::refresh() {
    const bool busy = isBusy(localReview_);
    const bool hasModel = model_;
    // The fallback lights no button, since setOn below also asks for a model.
    const ReviewScope shownScope = hasModel ? model_->scope() : ReviewScope::lastCommit;
    for (auto scope : scopes) {
        auto* button = scopeButton(scope);
        button->setOn(hasModel && shownScope == scope);
        button->setEnabled(scope != ReviewScope::upstream || (model_ && model_->hasUpstream()));
    }
    // Disabling a group disables the buttons in it but leaves each button's own setting alone. The
    // upstream button therefore stays dimmed when the group comes back after a running or
    // preparing local review, if the branch has no upstream.
    scopeGroup_->setEnabled(!busy && model_);
    displayGroup_->setEnabled(!busy && model_);
    refreshHost_->setEnabled(!busy && model_);

    collapse_->setSymbol(collapsedAll_ ? "eye" : "eye.slash");
    collapse_->setHelp(collapsedAll_
                           ? QStringLiteral("Expand every file (generated files stay behind their carets)")
                           : QStringLiteral("Collapse every file to its name"));
    // Never drawn as on: the symbol and the help text carry this button's state.
    collapse_->setOn(false);
    const bool hides = model_ && model_->hidesWhitespace();
    whitespace_->setOn(hides);
    whitespace_->setHelp(hides ? QStringLiteral("Whitespace-only changes are hidden; click to show them")
                               : QStringLiteral("Hide whitespace-only changes from the diff"));

    // Totals over the files shown: two files with 3 and 4 additions and 1 and 0 deletions give 2
    // files, 7 additions and 1 deletion.
    std::int64_t additions = 0;
    std::int64_t deletions = 0;
    std::size_t files = 0;
    if (model_) {
        files = model_->files().size();
        for (const auto& file : model_->files()) {
            additions += file.additions;
            deletions += file.deletions;
        }
    }
    fileCount_->setText(fileCountText(files));
    lineCounts_->setCounts(additions, deletions);
    refreshFeedback();
}

void ReviewToolbar::refreshFeedback() {
    if (!feedback_)
        return;
    FeedbackControlInputs inputs;
    inputs.repositoryPath = worktree_.repositoryPath;
    inputs.worktreePath = worktree_.path;
    inputs.localOnly = true;
    inputs.reviewIsBusy = isBusy(localReview_);
    if (model_ && model_->isReadOnly())
        inputs.loopUnavailableReason = readOnlyLoopReason;
    // The control keeps this callback, so it holds a guarded pointer and not the toolbar itself.
    QPointer<ReviewToolbar> self(this);
    inputs.onReview = [self](AgentKind agent) {
        if (self)
            self->requestReview(agent);
    };
    inputs.openLink = actions_.openLink;
    // Callbacks cannot be compared, so the data fields stand for the whole. A control without
    // `onReview` has not been fed from here yet and gets its inputs even if those fields happen to
    // match.
    const auto& shown = feedback_->inputs();
    // The control redraws and re-reads its record on every new input: hand it only real changes.
    if (shown.repositoryPath != inputs.repositoryPath || shown.worktreePath != inputs.worktreePath ||
        shown.localOnly != inputs.localOnly || shown.reviewIsBusy != inputs.reviewIsBusy ||
        shown.loopUnavailableReason != inputs.loopUnavailableReason || !shown.onReview)
        feedback_->setInputs(std::move(inputs));
    // Set on every pass, outside the comparison, because the host-directory flag and the
    // repository's availability are not among the inputs.
    feedback_->setEnabled(!worktree_.isHostDirectory && model_ && model_->isRepositoryAvailable());
}

void ReviewToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // applyStyle changes the palette and style sheets of child widgets, not the toolbar's own
    // palette, so it does not raise this event again.
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

void ReviewToolbar::applyStyle() {
    const InterfaceStyle style(defaults_.store());
    fileCount_->setFont(style.font(TextStyle::callout));
    // Starts from the label's own palette so that only the text colour changes.
    QPalette secondary = fileCount_->palette();
    secondary.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
    fileCount_->setPalette(secondary);
    // A thin material: the text colour faintly over the window, in a capsule.
    QColor material = palette().color(QPalette::WindowText);
    material.setAlphaF(InterfaceColors::isDark(palette()) ? 0.10f : 0.06f);
    // Half the height of a group, which rounds its ends fully: icon side, padding above and below,
    // and the group's two margins. An icon side of 16 with a padding of 4 would give (16 + 8 + 4)
    // / 2 = 14. A change to the button's size carries over by itself.
    const int radius = (ReviewIconButton::iconSide + 2 * ReviewIconButton::padding + 2 * groupMargin) / 2;
    // Each arg call fills the lowest marker still open, so the calls below must keep the order
    // name, red, green, blue, alpha, radius.
    const auto sheet = QStringLiteral("#%1 { background: rgba(%2, %3, %4, %5); border-radius: %6px; }");
    for (auto* group : {scopeGroup_, displayGroup_})
        group->setStyleSheet(sheet.arg(group->objectName())
                                 .arg(material.red())
                                 .arg(material.green())
                                 .arg(material.blue())
                                 .arg(material.alphaF())
                                 .arg(radius));
}

} // namespace corvanta
