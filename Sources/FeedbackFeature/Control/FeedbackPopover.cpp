/*
 * Draws the feedback control's record in a popup window and turns presses in it into calls on the
 * control. The constructor builds the widgets once; afterwards redraw copies a fresh record into
 * them when the control changes, and applyStyle follows fonts and palette. `attach` ties window
 * and control together: presenting opens a popover, while the close button and Escape go through
 * finish to the close callback, which tells the control, whose changed signal then closes the
 * window.
 */
#include "FeedbackFeature/Control/FeedbackPopover.h"

#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "FeedbackFeature/Configuration/FeedbackSources.h"
#include "FeedbackFeature/Control/FeedbackControl.h"
#include "FeedbackFeature/Status/FeedbackProgressView.h"
#include "FeedbackFeature/Widgets/DisclosureButton.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int spacing = 8;
constexpr int padding = 16;
// Used both for the icon label's fixed size and for the pixmap drawn into it, so the two stay
// equal.
constexpr int iconSide = 16;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// QLabel guesses the text format by default, so a status or error containing "<b>" could be
// rendered as markup; fixing the format shows it literally.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A host carrying a control's help: Qt shows none over a disabled control.
QWidget* helpHost(QWidget* parent) {
    auto* host = new QWidget(parent);
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    return host;
}

// A free function because it runs in the constructor's initialiser list, before the popover's own
// members exist. The base class receives the widget, and the constructor body fetches it back from
// the scroll area.
QWidget* makeContent() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("feedbackPopoverContent"));
    return content;
}

} // namespace

// The width is chosen once, from the inputs at construction: 440 for a local-only control, 620
// otherwise. An empty `configuration` falls back to the plain source controls, the one case in
// which `openSettings` is read here; an empty `findings` adds nothing.
FeedbackPopover::FeedbackPopover(FeedbackControl& control, ObservableDefaults& defaults, Sections sections,
                                 std::function<void()> onClose, QWidget* parent)
    : PopoverContent(widthFor(control.inputs().localOnly), makeContent(), parent), control_(control),
      defaults_(defaults), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("feedbackPopover"));
    content_ = scrollArea()->widget();
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(spacing);

    stack->addWidget(makeHeader(content_));
    stack->addWidget(makePushFailure(content_));
    if (sections.configuration)
        stack->addWidget(sections.configuration(content_));
    else
        stack->addWidget(new FeedbackSources(control_, defaults_, sections.openSettings, content_));
    if (sections.findings)
        stack->addWidget(sections.findings(content_));
    stack->addWidget(divider(content_));
    // The review action is built without a parent and handed to the control, which lays out the
    // row. This call also sets review_, which redraw needs.
    stack->addWidget(control_.makeActions(control_.makeLoopActions(), makeReviewAction(nullptr), content_));
    progressHost_ = new QWidget(content_);
    auto* progress = new QVBoxLayout(progressHost_);
    progress->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(progressHost_);
    stack->addWidget(control_.makeActivity(content_));

    control_.onChange(this, [this] { redraw(); });
    onFontChange(defaults_, this, [this] { applyStyle(); });
    // Both calls come last because they use the labels, buttons and progress host created above.
    // They give the first appearance; the two registrations only cover later changes.
    applyStyle();
    redraw();
}

QWidget* FeedbackPopover::makeHeader(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    heading_ = plainLabel(QString::fromLatin1(title), header);
    row->addWidget(heading_, 0, Qt::AlignVCenter);
    status_ = plainLabel(QString(), header);
    status_->setObjectName(QStringLiteral("feedbackLoopStatus"));
    row->addWidget(status_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    close_ = new QToolButton(header);
    close_->setObjectName(QStringLiteral("feedbackPopoverClose"));
    close_->setAutoRaise(true);
    close_->setAccessibleName(QStringLiteral("Close"));
    hoverHelp(close_, QStringLiteral("Close autofix settings; running work continues"));
    connect(close_, &QToolButton::clicked, this, [this] { finish(); });
    row->addWidget(close_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* FeedbackPopover::makePushFailure(QWidget* parent) {
    pushFailure_ = new QWidget(parent);
    pushFailure_->setObjectName(QStringLiteral("feedbackPushFailure"));
    auto* column = new QVBoxLayout(pushFailure_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);

    auto* label = new QWidget(pushFailure_);
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(6);
    failureIcon_ = new QLabel(label);
    failureIcon_->setFixedSize(iconSide, iconSide);
    labelRow->addWidget(failureIcon_, 0, Qt::AlignVCenter);
    failureTitle_ = plainLabel(QStringLiteral("Automatic push failed"), label);
    labelRow->addWidget(failureTitle_, 0, Qt::AlignVCenter);
    labelRow->addStretch(1);
    column->addWidget(label);

    auto* advice = plainLabel(
        QStringLiteral("Choose Push to retry. Approve your configured signer if prompted."), pushFailure_);
    advice->setWordWrap(true);
    column->addWidget(advice);

    details_ = new DisclosureButton(QStringLiteral("Error details"), pushFailure_);
    column->addWidget(details_);
    // The error is git's or the signer's own text: shown as written, selectable, never read as markup.
    detailsText_ = plainLabel(QString(), pushFailure_);
    detailsText_->setObjectName(QStringLiteral("feedbackPushError"));
    detailsText_->setWordWrap(true);
    detailsText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden explicitly, so showing the surrounding notice does not reveal the text. From then on
    // only the disclosure button's toggle changes it.
    detailsText_->setVisible(false);
    column->addWidget(detailsText_);
    connect(details_, &QToolButton::toggled, detailsText_, &QWidget::setVisible);

    BusyButton::Options options;
    options.title = QStringLiteral("Push");
    options.busyTitle = QStringLiteral("Pushing");
    QPointer<FeedbackPopover> self(this);
    push_ = new BusyButton(options, [self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        // Copied out of the state, so the id can still be read after update has changed the
        // record.
        const auto failed = self->control_.state().failedPush;
        // One retry per failure: the automation pushes again once it sees the request.
        if (!failed || failed->retryRequested || self->retried_ == failed->id)
            co_return;
        // The id is remembered only if the update succeeds, so a failed one leaves the button
        // ready for another press. Disabling it here does not wait for the next redraw, which
        // reaches the same result through retried_.
        if (self->control_.update([](PullRequestAutomation& record) { record.retryPush(); })) {
            self->retried_ = failed->id;
            self->push_->setActionDisabled(true);
        }
        co_return;
    });
    push_->setObjectName(QStringLiteral("feedbackPushButton"));
    // Neither this row nor the button has a parent yet; adding the row to the column gives the
    // button pushFailure_ as its parent.
    auto* pushRow = new QHBoxLayout;
    pushRow->setContentsMargins(0, 0, 0, 0);
    pushRow->addWidget(push_);
    pushRow->addStretch(1);
    column->addLayout(pushRow);
    column->addWidget(divider(pushFailure_));
    return pushFailure_;
}

QWidget* FeedbackPopover::makeReviewAction(QWidget* parent) {
    auto* host = helpHost(parent);
    host->setObjectName(QStringLiteral("feedbackReviewAction"));
    // The handlers below hold a guarded pointer rather than control_, since a press can lead to
    // the control being dropped.
    QPointer<FeedbackControl> control(&control_);
    // Which kind of button is built is settled here, once. The plain button's handler still reads
    // `onReview` again at the press, and so checks it for being empty.
    if (control_.inputs().onReview) {
        auto* button = new QPushButton(QStringLiteral("Review"), host);
        hoverHelp(host,
                  QStringLiteral("Edit the prompt and review the selected changes and commit messages"));
        connect(button, &QPushButton::clicked, this, [control] {
            if (!control)
                return;
            const auto reviewer = control->state().reviewer.value_or(AgentKind::claudeCode);
            // The screen's own review takes over: the popover goes first.
            const auto onReview = control->inputs().onReview;
            // Reviewer and callback are already local copies, because this call can close the
            // popover and its handlers may drop the control. Nothing after it touches either
            // object.
            control->setPresented(false);
            if (onReview)
                onReview(reviewer);
        });
        review_ = button;
    } else {
        BusyButton::Options options;
        options.title = QStringLiteral("Review");
        options.busyTitle = QStringLiteral("Reviewing");
        hoverHelp(host,
                  QStringLiteral("Run the chosen local reviewer; inspect findings before copying or fixing"));
        review_ = new BusyButton(options, [control]() -> QCoro::Task<> {
            if (control) {
                // The task is held in a local, so it lives in this coroutine's frame for as long
                // as the review is awaited. The control is not used after the wait.
                auto reviewing = control->review();
                co_await reviewing;
            }
        });
        review_->setParent(host);
    }
    review_->setObjectName(QStringLiteral("feedbackReviewButton"));
    host->layout()->addWidget(review_);
    return host;
}

void FeedbackPopover::redraw() {
    // A copy: all the widgets below are drawn from the same snapshot, even if the control's record
    // changes meanwhile.
    const auto record = control_.state();
    const bool locked = control_.inputsLocked();
    status_->setText(QString::fromStdString(record.loopStatus()));

    pushFailure_->setVisible(record.failedPush.has_value());
    if (record.failedPush) {
        detailsText_->setText(QString::fromStdString(record.failedPush->message));
        // Comparing ids limits the block to one failure. After a retry of failure "a", the button
        // stays disabled for "a", but a later failure "b" enables it again unless its retry was
        // already requested or the inputs are locked.
        push_->setActionDisabled(record.failedPush->retryRequested || locked ||
                                 retried_ == record.failedPush->id);
    }

    // The second cast keeps a BusyButton out of the first branch should it also be a QPushButton.
    // The rules differ: the plain button is disabled during an attempt, the busy one when local
    // reviews are off. A lock disables both.
    if (auto* plain = qobject_cast<QPushButton*>(review_); plain && !qobject_cast<BusyButton*>(review_))
        plain->setEnabled(!locked && !record.attempt);
    else if (auto* busy = qobject_cast<BusyButton*>(review_))
        busy->setActionDisabled(!record.autofixLocalReviews || locked);

    // The stage view shows the copy it was made with: a changed record gets a new one.
    auto* shown = progressHost_->findChild<FeedbackProgressView*>();
    if (!shown || shown->state() != record) {
        auto* made =
            new FeedbackProgressView(record, control_.inputs().localOnly, defaults_.store(), progressHost_);
        progressHost_->layout()->addWidget(made);
        // Deleted at once rather than later, so the next findChild meets only the new view.
        // Deletion also takes the old one out of the layout; on the first draw `shown` is null and
        // this does nothing.
        delete shown;
    }
}

// Reports the dismissal once and does not hide the window itself. The flag is set before the
// callback because the callback can lead back here: it ends the presentation, the control's change
// closes the window, and closeEvent calls finish again. It is never reset, so a popover serves a
// single showing.
void FeedbackPopover::finish() {
    if (closed_)
        return;
    closed_ = true;
    if (onClose_)
        onClose_();
}

void FeedbackPopover::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        finish();
        return;
    }
    PopoverContent::keyPressEvent(event);
}

void FeedbackPopover::closeEvent(QCloseEvent* event) {
    // A popup closes itself on a click elsewhere: the control learns that it is no longer shown.
    PopoverContent::closeEvent(event);
    // If the dismissal began in finish, this returns at once; if the window was closed from
    // outside, this is the call that tells the control.
    finish();
}

void FeedbackPopover::changeEvent(QEvent* event) {
    PopoverContent::changeEvent(event);
    // applyStyle sets a palette on the status label but not on the popover, so it does not trigger
    // this branch again.
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

void FeedbackPopover::applyStyle() {
    const InterfaceStyle style(defaults_.store());
    content_->setFont(style.font(TextStyle::body));
    heading_->setFont(style.font(TextStyle::headline));
    failureTitle_->setFont(style.font(TextStyle::headline));
    status_->setFont(style.font(TextStyle::callout));
    QPalette secondary = status_->palette();
    secondary.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
    status_->setPalette(secondary);
    const QColor ink = palette().color(QPalette::WindowText);
    // The icons are drawn in a colour taken from the palette at this moment, so they have to be
    // made again whenever it changes.
    close_->setIcon(SymbolIcons::icon("xmark", InterfaceColors::secondaryLabel(palette())));
    failureIcon_->setPixmap(
        SymbolIcons::pixmap("exclamationmark.triangle", iconSide, ink, devicePixelRatioF()));
}

FeedbackPopover::Sections FeedbackPopover::standardSections(FeedbackControl& control,
                                                            ObservableDefaults& defaults,
                                                            std::function<void()> openSettings) {
    // `findings` stays empty, so the constructor adds no separate findings section.
    Sections sections;
    sections.openSettings = openSettings;
    // The popover goes with its control (see `attach`), and its sections with the popover.
    sections.configuration = [&control, &defaults, openSettings](QWidget* parent) {
        return control.makeConfigurationSection(
            [&defaults, openSettings](FeedbackControl& owner, QWidget* host) -> QWidget* {
                return new FeedbackSources(owner, defaults, openSettings, host);
            },
            parent);
    };
    return sections;
}

void FeedbackPopover::attach(FeedbackControl& control, ObservableDefaults& defaults, Sections sections) {
    // Shared by the presenter and both connections below, so they all see the same current
    // popover. The inner QPointer becomes null by itself when that popover is deleted.
    auto open = std::make_shared<QPointer<FeedbackPopover>>();
    QPointer<FeedbackControl> owner(&control);
    control.setPopoverPresenter([open, owner, &defaults, sections](FeedbackControl& shown) {
        // One open popover at a time; a closed one still awaiting deletion is replaced.
        if (*open && (*open)->isVisible())
            return;
        auto* popover = new FeedbackPopover(shown, defaults, sections, [owner] {
            if (owner)
                owner->setPresented(false);
        });
        // The popover has no parent, so closing the window is what frees it.
        popover->setAttribute(Qt::WA_DeleteOnClose);
        *open = popover;
        // Centres the popover under the button. With a button 100 wide and a popover 440 wide, x
        // is 50 - 220 = -170 in the button's coordinates, so it starts 170 to the left of the
        // button's left edge, level with its bottom.
        QWidget* button = shown.button();
        const QPoint below =
            button->mapToGlobal(QPoint(button->width() / 2 - popover->width() / 2, button->height()));
        popover->popUp(below);
    });
    // Closing by the control (its button pressed again, a review taking over) closes the window too.
    QObject::connect(&control, &FeedbackControl::changed, &control, [open, owner] {
        // The signal also comes for changes made while the popover is presented; those must leave
        // it open.
        if (owner && !owner->isPresented() && *open)
            (*open)->close();
    });
    // The popover works on the control: a screen that drops its control drops the open popover too.
    // Deferred, since the control may go from inside one of the popover's own handlers.
    QObject::connect(&control, &QObject::destroyed, [open] {
        if (auto* popover = open->data()) {
            // Hiding sends no close event, so finish and the close callback are not run for a
            // control that is already going.
            popover->hide();
            popover->deleteLater();
        }
    });
}

} // namespace corvanta
