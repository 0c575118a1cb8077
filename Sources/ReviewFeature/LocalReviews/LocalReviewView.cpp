/*
 * Draws the review sheet from two models and turns the user's clicks into work on them. The
 * constructor builds the fixed widgets once, then connects the models' change signals to
 * refresh(), which copies state into the controls and rebuilds the results area only when its
 * state or its findings differ. The review and make-fixes actions are static coroutines holding
 * guarded model pointers and nothing of the sheet, so closing it does not stop them. Widgets that
 * exist only in some result states are null in the others, and restyling tests for that.
 */
#include "ReviewFeature/LocalReviews/LocalReviewView.h"

#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Controls/PopoverContent.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "FeedbackFeature/Configuration/LocalReviewConfigurationView.h"
#include "FeedbackFeature/Status/LocalReviewDetailsView.h"
#include "FeedbackFeature/Widgets/DisclosureButton.h"
#include "FeedbackFeature/Widgets/ReviewerLabel.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/LocalReviews/LocalReviewThreadRow.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int spacing = 8;

// The size is passed on because a string_view need not end in a null character.
QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

// Trimming strips line breaks and tabs as well as spaces, so a prompt of two blank lines counts as
// blank.
bool isBlank(const std::string& text) {
    return QString::fromStdString(text).trimmed().isEmpty();
}

// A stored review can record a failure instead of findings; such a review must not be drawn as "No
// findings."
bool isUsable(const std::optional<LocalReview>& review) {
    return review && !review->failure;
}

// Only the text colour is replaced in a copy of the label's palette; its other roles stay as they
// were.
void setColour(QLabel* label, const QColor& colour) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
}

// The diff now on screen, reloaded first.
QCoro::Task<std::vector<DiffFile>> reloadedFiles(QPointer<ReviewModel> diff) {
    if (!diff)
        co_return std::vector<DiffFile>{};
    // Named, not a temporary of the co_await expression: g++ 12 may destroy such temporaries twice.
    auto reloading = diff->reload();
    co_await reloading;
    co_return diff ? diff->files() : std::vector<DiffFile>{};
}

} // namespace

// Either model can be destroyed at a wait, so each is tested again before its next use. The files
// and context are read before the run begins. The reload afterwards gives update() the code as it
// stands once the run is over, which may differ from what was reviewed. If only the local-review
// model is gone, the diff is still reloaded.
QCoro::Task<> LocalReviewView::review(QPointer<LocalReviewModel> model, QPointer<ReviewModel> diff) {
    if (!model || !diff)
        co_return;
    auto starting = model->start(diff->files(), diff->localReviewContext());
    co_await starting;
    if (!diff)
        co_return;
    auto reloading = diff->reload();
    co_await reloading;
    if (model && diff)
        model->update(diff->files());
}

// Passing no thread id asks for all unresolved findings, where a finding's own row passes its id.
// The files come through a callback, so prepare() decides when the diff is reloaded. The result
// goes to the model, and the sheet learns of it through the changed signal.
QCoro::Task<> LocalReviewView::makeFixes(QPointer<LocalReviewModel> model, QPointer<ReviewModel> diff) {
    if (!model)
        co_return;
    auto preparing = model->prepare(std::nullopt, [diff] { return reloadedFiles(diff); });
    const bool prepared = co_await preparing;
    if (model)
        model->setShowsPrompt(prepared);
}

// The order matters: all fixed widgets are made before any model signal is connected, since
// refresh() and applyStyle() use them without null tests. Both models must exist at construction;
// later they are reached through guarded pointers.
LocalReviewView::LocalReviewView(LocalReviewModel& model, ReviewModel& diff, ObservableDefaults& defaults,
                                 FileOpener* opener, std::function<void()> openSettings,
                                 ReviewThreadRow::Environment environment, QWidget* parent)
    : QDialog(parent), model_(&model), diff_(&diff), defaults_(defaults), opener_(opener),
      openSettings_(std::move(openSettings)), environment_(std::move(environment)) {
    setWindowTitle(QStringLiteral("Local review"));
    setWindowModality(Qt::WindowModal);

    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(spacing, spacing, spacing, spacing);
    column_->setSpacing(spacing);
    column_->addWidget(buildControls(content));
    configuration_ = new LocalReviewConfigurationView(model.reviewer(), defaults_, openSettings_, content);
    column_->addWidget(configuration_);
    column_->addWidget(buildPromptGroup(content));
    outdated_ = plainLabel(
        QStringLiteral("The code or review scope changed. Review again before making a fix."), content);
    column_->addWidget(outdated_);
    error_ = plainLabel(QString(), content);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column_->addWidget(error_);
    details_ = new LocalReviewDetailsView(model.review(), defaults_.store(), content);
    column_->addWidget(details_);
    divider_ = new QFrame(content);
    divider_->setFrameShape(QFrame::HLine);
    divider_->setFrameShadow(QFrame::Plain);
    column_->addWidget(divider_);
    resultsBox_ = new QWidget(content);
    resultsLayout_ = new QVBoxLayout(resultsBox_);
    resultsLayout_->setContentsMargins(0, 0, 0, 0);
    resultsLayout_->setSpacing(spacing);
    column_->addWidget(resultsBox_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    popover_ = new PopoverContent(width, content, this);
    outer->addWidget(popover_);

    // Qt treats the main Return key and the keypad Enter as different keys, so each needs its own
    // shortcut. The handler asks canReview() itself because a shortcut fires whatever the state of
    // the button.
    auto* reviewShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    auto* enterShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    for (auto* shortcut : {reviewShortcut, enterShortcut}) {
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (canReview())
                review_->tap();
        });
    }

    // When the prompt is to be shown the sheet closes and skips the redraw. The same field turning
    // false falls through to an ordinary refresh.
    connect(&model, &LocalReviewModel::changed, this, [this](LocalReviewModel::Field field) {
        if (field == LocalReviewModel::Field::showsPrompt && model_ && model_->showsPrompt()) {
            // A prepared prompt takes this sheet's place.
            reject();
            return;
        }
        refresh();
    });
    // These three fields are the ones the sheet reads from the diff: files and context decide
    // whether a review can start, and hasLoaded picks the loading state.
    connect(&diff, &ReviewModel::changed, this, [this](ReviewModel::Field field) {
        if (field == ReviewModel::Field::files || field == ReviewModel::Field::localReviewContext ||
            field == ReviewModel::Field::hasLoaded)
            refresh();
    });
    // A hidden sheet ignores this change, because showEvent() calls refreshAutomation() at the
    // next opening anyway.
    defaults_.onChange(UtilityTabTarget::pullRequestCacheKey, this, [this] {
        if (isVisible() && model_)
            model_->refreshAutomation();
    });
    onFontChange(defaults_, this, [this] { applyStyle(); });
    // Fonts are set before the first refresh, which ends by measuring the content; the other order
    // would size the sheet for the wrong text.
    applyStyle();
    refresh();
}

QWidget* LocalReviewView::buildControls(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    pickerLabel_ = plainLabel(QStringLiteral("Reviewer"), row);
    pickerLabel_->setWordWrap(false);
    layout->addWidget(pickerLabel_);
    picker_ = new QComboBox(row);
    picker_->setAccessibleName(QStringLiteral("Reviewer"));
    // Items are added in the order of allAgentKinds, and applyStyle() relies on that when it finds
    // an icon by index. The enum value is stored as item data, so a selection does not depend on
    // the position.
    for (auto agent : allAgentKinds)
        picker_->addItem(qtext(displayName(agent)), static_cast<int>(agent));
    layout->addWidget(picker_);
    // activated is emitted for a user's choice only, so the setCurrentIndex() in refresh() does
    // not write back to the model.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (model_)
            model_->setReviewer(static_cast<AgentKind>(picker_->itemData(index).toInt()));
    });
    layout->addStretch(1);

    close_ = new QToolButton(row);
    close_->setAutoRaise(true);
    close_->setAccessibleName(QStringLiteral("Close"));
    close_->setToolTip(QStringLiteral("Close the review; running work continues"));
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    layout->addWidget(close_);

    BusyButton::Options options;
    options.title = QStringLiteral("Review");
    options.busyTitle = QStringLiteral("Reviewing");
    options.prominent = true;
    // The action is a plain lambda that passes its pointers into review() by value, so the
    // coroutine does not depend on the closure. The sheet itself is touched only before the run,
    // and only while the guard still holds.
    review_ = new BusyButton(
        options,
        [model = model_, diff = diff_, this, guard = QPointer<QWidget>(this)] {
            // The prompt group collapses, and the editor lets go of the keyboard, before the run.
            if (guard)
                setShowsInstructions(false);
            return review(model, diff);
        },
        row);
    review_->setToolTip(
        QStringLiteral("Review the selected changes and commit messages using the edited prompt"));
    layout->addWidget(review_);
    return row;
}

QWidget* LocalReviewView::buildPromptGroup(QWidget* parent) {
    auto* group = new QWidget(parent);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    promptDisclosure_ = new DisclosureButton(QStringLiteral("Review prompt"), group);
    // Checked before toggled is connected below: the handler uses popover_, which is still null
    // while the constructor builds this group.
    promptDisclosure_->setChecked(true);
    layout->addWidget(promptDisclosure_, 0, Qt::AlignLeading);
    promptBox_ = new QWidget(group);
    auto* box = new QVBoxLayout(promptBox_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    instructions_ = new QPlainTextEdit(promptBox_);
    instructions_->setFixedHeight(promptHeight);
    instructions_->setAccessibleName(QStringLiteral("Review prompt"));
    // Filled before textChanged is connected, so putting the model's text in the editor does not
    // count as an edit.
    instructions_->setPlainText(model_ ? QString::fromStdString(model_->reviewInstructions()) : QString());
    box->addWidget(instructions_);
    attachedNote_ = plainLabel(QStringLiteral("The selected changes and commit messages are attached "
                                              "automatically. Add any extra context here."),
                               promptBox_);
    box->addWidget(attachedNote_);
    layout->addWidget(promptBox_);
    connect(instructions_, &QPlainTextEdit::textChanged, this, [this] {
        if (model_)
            model_->setReviewInstructions(instructions_->toPlainText().toStdString());
    });
    connect(promptDisclosure_, &QToolButton::toggled, this,
            [this](bool open) { setShowsInstructions(open); });
    return group;
}

// setChecked() emits toggled, which calls this method again with the same value. With the button
// checked and shows false, the nested call finds the button already unchecked and goes no deeper,
// then the outer call repeats the remaining steps with the same outcome. A click on the button
// arrives here with the state already changed.
void LocalReviewView::setShowsInstructions(bool shows) {
    showsInstructions_ = shows;
    if (promptDisclosure_->isChecked() != shows)
        promptDisclosure_->setChecked(shows);
    promptBox_->setVisible(shows);
    // Expanding the group hands the editor the keyboard; collapsing it takes it away.
    if (shows)
        instructions_->setFocus(Qt::OtherFocusReason);
    else if (instructions_->hasFocus())
        instructions_->clearFocus();
    // The popover measures its content first, and then the dialog takes its size from that.
    popover_->remeasure();
    adjustSize();
}

// Files or context alone are enough: with no files but some context a review can still start.
// Preparing a fix blocks a review just as a running review does. The button, the shortcuts and
// refresh() share this one test.
bool LocalReviewView::canReview() const {
    if (!model_ || !diff_ || model_->isRunning() || model_->isPreparing())
        return false;
    if (diff_->files().empty() && diff_->localReviewContext().empty())
        return false;
    return !isBlank(model_->reviewInstructions());
}

// Brings every control in line with the models and may run at any time after construction. Values
// are compared before they are set, so a refresh that changes nothing leaves the controls
// undisturbed.
void LocalReviewView::refresh() {
    if (!model_ || !diff_)
        return;
    const bool busy = model_->isRunning() || model_->isPreparing();
    // findData() gives -1 for a reviewer that is not in the list, and setting that index clears
    // the selection.
    const int index = picker_->findData(static_cast<int>(model_->reviewer()));
    if (picker_->currentIndex() != index)
        picker_->setCurrentIndex(index);
    picker_->setEnabled(!busy);
    review_->setActionDisabled(!canReview());
    const auto instructions = QString::fromStdString(model_->reviewInstructions());
    // setPlainText() drops the cursor position and the undo history. A typed letter reaches the
    // model first, so a refresh that follows finds equal texts and leaves the editor alone; only
    // text changed elsewhere replaces it.
    if (instructions_->toPlainText() != instructions)
        instructions_->setPlainText(instructions);
    instructions_->setEnabled(!busy);
    refreshConfiguration();
    outdated_->setVisible(model_->isOutdated());
    error_->setVisible(model_->error().has_value());
    error_->setText(QString::fromStdString(model_->error().value_or("")));
    refreshDetails();
    refreshResults();
    // Measured last, after labels have been shown or hidden and views replaced.
    popover_->remeasure();
    adjustSize();
}

// The view is made for one reviewer, so a change of reviewer needs a new one. It takes the old
// view's place in the column, and the old one is deleted later so that a call still running inside
// it can return.
void LocalReviewView::refreshConfiguration() {
    if (configuration_->reviewer() == model_->reviewer())
        return;
    auto* made = new LocalReviewConfigurationView(model_->reviewer(), defaults_, openSettings_,
                                                  configuration_->parentWidget());
    column_->replaceWidget(configuration_, made);
    configuration_->deleteLater();
    configuration_ = made;
}

// Compares the whole optional, so going from no review to one, or back, also makes a new view. An
// equal review keeps the present widget.
void LocalReviewView::refreshDetails() {
    if (details_->review() == model_->review())
        return;
    auto* made = new LocalReviewDetailsView(model_->review(), defaults_.store(), details_->parentWidget());
    column_->replaceWidget(details_, made);
    details_->deleteLater();
    details_ = made;
}

// takeAt() hands over the layout item but not its widget, so the two are disposed of separately.
// The pointers must be cleared with them, since applyStyle() and refreshResults() take a non-null
// pointer as a live widget. results_ is left for the caller to set.
void LocalReviewView::clearResults() {
    while (auto* item = resultsLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Gone from the sheet now, not at the next turn of the event loop.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    rows_.clear();
    findingsText_ = nullptr;
    progress_ = nullptr;
    makeFixes_ = nullptr;
    shownReview_.reset();
}

// Picks one state, then rebuilds only if needed. The order of the tests is the priority: a running
// review hides older findings, and an unloaded diff hides them too. A failed or absent review
// shows the hint, unless the model has an error, in which case the area stays empty.
void LocalReviewView::refreshResults() {
    const auto& review = model_->review();
    Results wanted;
    if (model_->isRunning())
        wanted = Results::running;
    else if (!diff_->hasLoaded())
        wanted = Results::loading;
    else if (isUsable(review))
        wanted = review->threads.empty() ? Results::noFindings : Results::findings;
    else
        wanted = model_->error() ? Results::empty : Results::hint;

    // Findings need more than an equal state: with two different reviews both states are findings,
    // yet the rows must be rebuilt. The rebuild also renews the count in the button's title.
    const bool sameFindings = wanted == Results::findings && shownReview_ == review;
    if (wanted == results_ && (wanted != Results::findings || sameFindings) && wanted != Results::running) {
        // canPrepare() can change while the review stays equal, so the kept button still needs its
        // disabled state brought up to date.
        if (makeFixes_)
            makeFixes_->setActionDisabled(!model_->canPrepare());
        return;
    }
    if (wanted == Results::running && results_ == Results::running) {
        // A new reviewer chosen meanwhile cannot happen while running; the clock keeps counting.
        return;
    }
    clearResults();
    results_ = wanted;
    switch (wanted) {
    case Results::running:
        progress_ = LaunchProgressView::waiting(
            QStringLiteral("Reviewing changes"),
            qtext(displayName(model_->reviewer())) + QStringLiteral("\u2019s findings"), resultsBox_);
        // progress_ is held as a plain QWidget, so the cast is needed to reach the font setting.
        static_cast<LaunchProgressView*>(progress_)->setFontSettings(&defaults_.store());
        resultsLayout_->addWidget(progress_);
        break;
    case Results::loading:
        progress_ = LaunchProgressView::waiting(QStringLiteral("Loading review scope"),
                                                QStringLiteral("the selected diff"), resultsBox_);
        static_cast<LaunchProgressView*>(progress_)->setFontSettings(&defaults_.store());
        resultsLayout_->addWidget(progress_);
        break;
    case Results::findings: {
        // Set after clearResults(), which empties it. This is a copy, so the next refresh can tell
        // whether the model's review has changed since the rows were built.
        shownReview_ = review;
        for (const auto& thread : review->threads) {
            auto* row =
                new LocalReviewThreadRow(*model_, *diff_, thread, true, opener_, environment_, resultsBox_);
            rows_.push_back(row);
            resultsLayout_->addWidget(row);
        }
        BusyButton::Options options;
        // The count is fixed when the button is made: with remaining() at 2 the title reads "Make
        // fixes (2)".
        options.title = QStringLiteral("Make fixes (%1)").arg(review->remaining());
        options.busyTitle = QStringLiteral("Preparing");
        // The sheet is not captured, because a successful preparation closes it while the action
        // may still be finishing.
        makeFixes_ = new BusyButton(
            options, [model = model_, diff = diff_] { return makeFixes(model, diff); }, resultsBox_);
        makeFixes_->setToolTip(QStringLiteral("Prepare one editable prompt for all unresolved findings"));
        makeFixes_->setActionDisabled(!model_->canPrepare());
        resultsLayout_->addWidget(makeFixes_, 0, Qt::AlignTrailing);
        break;
    }
    case Results::noFindings:
        findingsText_ = plainLabel(QStringLiteral("No findings."), resultsBox_);
        resultsLayout_->addWidget(findingsText_);
        break;
    case Results::hint:
        findingsText_ = plainLabel(
            QStringLiteral("Run a review to see findings here and beneath the changed files."), resultsBox_);
        setColour(findingsText_, InterfaceColors::secondaryLabel(palette()));
        resultsLayout_->addWidget(findingsText_);
        break;
    // Nothing is built because the error label above already carries the message.
    case Results::empty:
        break;
    }
    // Shown at once, not at the next turn of the event loop, so the sheet is whole when drawn now.
    for (int index = 0; index < resultsLayout_->count(); ++index)
        if (auto* widget = resultsLayout_->itemAt(index)->widget())
            widget->show();
    // The widgets just made have no interface font or colour yet.
    applyStyle();
}

void LocalReviewView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each opening starts with the prompt group expanded and the editor holding the keyboard; then a
    // review the feedback loop stored meanwhile is shown.
    setShowsInstructions(true);
    if (model_)
        model_->refreshAutomation();
}

// Label colours and the tinted icons are computed from the palette and stored, so they do not
// follow a theme change without being set again. applyStyle() changes palettes of child labels
// only, so it does not bring this event back to the dialog.
void LocalReviewView::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

// Sets fonts and colours on what exists now; it is called again after each rebuild of the results.
// The fixed widgets are used directly, while the findings text and the fix button are tested
// because they come and go.
void LocalReviewView::applyStyle() {
    const InterfaceStyle style(defaults_.store());
    const auto body = style.font(TextStyle::body);
    const auto caption = style.font(TextStyle::caption);
    // The element type is spelled out because the pointers are of different widget classes and a
    // bare list could not be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*>{pickerLabel_, picker_, review_, instructions_,
                                                           promptDisclosure_, error_})
        widget->setFont(body);
    attachedNote_->setFont(caption);
    outdated_->setFont(caption);
    const QColor secondary = InterfaceColors::secondaryLabel(palette());
    setColour(attachedNote_, secondary);
    setColour(outdated_, secondary);
    setColour(error_, InterfaceColors::red(palette()));
    close_->setIcon(SymbolIcons::icon("xmark", secondary));
    if (findingsText_) {
        findingsText_->setFont(body);
        // Only the hint is dimmed; "No findings." is a result and keeps the normal text colour.
        if (results_ == Results::hint)
            setColour(findingsText_, secondary);
    }
    if (makeFixes_)
        makeFixes_->setFont(body);
    // Item n takes the icon of the nth entry of allAgentKinds. at() throws if the picker ever
    // holds more items than that list.
    for (int index = 0; index < picker_->count(); ++index)
        picker_->setItemIcon(
            index,
            ReviewerLabel::icon(std::string(iconAssetName(allAgentKinds.at(static_cast<std::size_t>(index)))),
                                palette().color(QPalette::WindowText)));
}

} // namespace corvanta
