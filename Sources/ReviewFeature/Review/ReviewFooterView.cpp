#include "ReviewFeature/Review/ReviewFooterView.h"

#include "CorvantaData/Agents/FoundationModelClient.h"
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "ReviewFeature/Review/ColumnRule.h"
#include "ReviewFeature/Review/CommitMessageBox.h"
#include "ReviewFeature/Review/MessageResizeHandle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

constexpr int padding = 8;
constexpr int fieldPadding = 5;

// Runs the task to its end from the event loop; the coroutine frees itself then.
QCoro::Task<> detached(std::function<QCoro::Task<>()> body) {
    try {
        // Named, not a temporary of the co_await expression: g++ 12 may destroy such temporaries twice.
        auto task = body();
        co_await task;
    } catch (...) {
        // The model's operations report their own failures.
    }
}

QColor dividerColour(const QPalette& palette) {
    QColor separator = palette.color(QPalette::WindowText);
    separator.setAlphaF(0.15);
    return separator;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    ReviewFooterView::setColour(line, dividerColour(parent->palette()));
    return line;
}

} // namespace

void ReviewFooterView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (actionRow_)
        placeStatus();
}

void ReviewFooterView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Before the parts are built there is nothing to colour.
    if (event->type() != QEvent::PaletteChange || !buttonSlot_)
        return;
    // Every colour taken from the palette is taken again from the new one.
    draftButton_->setIcon(SymbolIcons::icon("sparkles", palette().color(QPalette::WindowText)));
    allCommits_->setIcon(SymbolIcons::icon("chevron.left", palette().color(QPalette::WindowText)));
    setColour(messageDivider_, dividerColour(palette()));
    refresh();
    if (showsCommits_)
        showStyledCommits();
}

void ReviewFooterView::seeThrough(QWidget* field) {
    // A transparent base rather than a style sheet: with a style sheet the field would stop taking the
    // window's palette, and show light-theme text in a dark window.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
}

void ReviewFooterView::setColour(QWidget* view, const QColor& colour) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    view->setPalette(palette);
}

ReviewFooterView::ReviewFooterView(ReviewModel& model, Actions actions, ObservableDefaults& defaults,
                                   QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), defaults_(defaults),
      interfaceStyle_(defaults.store()) {
    build();
    connect(&model_, &ReviewModel::changed, this, [this] { refresh(); });
    defaults_.onChange(messageHeightKey, this, [this] { refresh(); });
    onFontChange(defaults_, this, [this] {
        applyFonts();
        refresh();
    });
    applyFonts();
    refresh();
}

ReviewFooterView::Mode ReviewFooterView::mode() const {
    if (model_.commitTarget())
        return Mode::singleCommit;
    if (model_.scope() == ReviewScope::upstream || model_.scope() == ReviewScope::branch)
        return Mode::list;
    return Mode::edit;
}

double ReviewFooterView::messageHeight() const {
    auto stored = defaults_.store().object(messageHeightKey);
    double height = defaultMessageHeight;
    if (stored && stored->is_number()) {
        double value = stored->get<double>();
        if (std::isfinite(value))
            height = value;
    }
    // The handle never stores anything else; a hand-edited setting does not get to hide the editor.
    return std::clamp(height, MessageResizeHandle::minimumHeight, MessageResizeHandle::maximumHeight);
}

// --- Building ---------------------------------------------------------------------------------------

void ReviewFooterView::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    handle_ =
        new MessageResizeHandle({[this] { return messageHeight(); },
                                 [this](double height) { defaults_.store().set(messageHeightKey, height); }},
                                this);
    layout->addWidget(handle_);

    auto* body = new QWidget(this);
    content_ = new QVBoxLayout(body);
    content_->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(body);

    buildCommitHeader();
    buildCommitList();
    buildEditor();
    buildActionRow();
    content_->addWidget(header_);
    content_->addWidget(listHeading_);
    content_->addWidget(listArea_);
    content_->addWidget(editorBox_);
    content_->addWidget(actionRow_);
    content_->addWidget(statusBlock_);
    content_->addStretch(1);
    // The pane takes the height its parts need; the screen gives the rest to the diff.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void ReviewFooterView::buildEditor() {
    editorBox_ = new CommitMessageBox(this);
    editorBox_->setObjectName(QStringLiteral("commitMessageBox"));
    auto* box = new QVBoxLayout(editorBox_);
    box->setContentsMargins(1, 1, 1, 1);
    box->setSpacing(0);

    auto* subjectRow = new QHBoxLayout;
    subjectRow->setContentsMargins(0, 0, 0, 0);
    subjectRow->setSpacing(0);
    subjectField_ = new QLineEdit(editorBox_);
    subjectField_->setPlaceholderText(QStringLiteral("Subject"));
    subjectField_->setFrame(false);
    // QLineEdit keeps a margin of its own of about 2 points; together they make the padding.
    subjectField_->setTextMargins(fieldPadding - 2, fieldPadding, fieldPadding, fieldPadding);
    subjectField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    seeThrough(subjectField_);
    connect(subjectField_, &QLineEdit::textEdited, this, [this](const QString& text) { writeSubject(text); });
    subjectRule_ = new ColumnRule(static_cast<int>(subjectLimit), fieldPadding, subjectField_);
    subjectRow->addWidget(subjectField_, 1);

    draftButton_ = new QToolButton(editorBox_);
    draftButton_->setAutoRaise(true);
    draftButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    draftButton_->setIcon(SymbolIcons::icon("sparkles", palette().color(QPalette::WindowText)));
    draftButton_->setIconSize(QSize(12, 12));
    draftButton_->setAccessibleName(QStringLiteral("Draft commit message"));
    connect(draftButton_, &QToolButton::clicked, this, [model = QPointer<ReviewModel>(&model_)] {
        if (!model)
            return;
        detached([model]() -> QCoro::Task<> {
            if (!model)
                co_return;
            auto drafting = model->generateCommitMessage();
            co_await drafting;
        });
    });
    subjectRow->addWidget(draftButton_, 0, Qt::AlignVCenter);
    subjectRow->addSpacing(fieldPadding);
    box->addLayout(subjectRow);

    messageDivider_ = divider(editorBox_);
    box->addWidget(messageDivider_);

    bodyEditor_ = new QPlainTextEdit(editorBox_);
    bodyEditor_->setFrameShape(QFrame::NoFrame);
    bodyEditor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    bodyEditor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bodyEditor_->document()->setDocumentMargin(fieldPadding);
    bodyEditor_->viewport()->setAutoFillBackground(false);
    seeThrough(bodyEditor_);
    connect(bodyEditor_, &QPlainTextEdit::textChanged, this, [this] { writeBody(); });
    bodyRule_ = new ColumnRule(static_cast<int>(bodyLimit), fieldPadding, bodyEditor_);
    box->addWidget(bodyEditor_);
}

void ReviewFooterView::buildActionRow() {
    actionRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(actionRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    counters_ = new QWidget(actionRow_);
    auto* pair = new QHBoxLayout(counters_);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(8);
    subjectCounter_ = OutsideText::label(QString(), counters_);
    bodyCounter_ = OutsideText::label(QString(), counters_);
    pair->addWidget(subjectCounter_);
    pair->addWidget(bodyCounter_);
    hoverHelp(counters_,
              QStringLiteral("git convention: subjects at most 50 characters, body lines wrapped at 72"));
    counters_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(counters_, 0, Qt::AlignVCenter);

    statusLabel_ = OutsideText::label(QString(), actionRow_);
    statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLabel_->setWordWrap(false);
    // Shown only where the whole sentence fits: it never widens the footer.
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(statusLabel_, 1, Qt::AlignVCenter);
    row->addStretch(0); // the flexible space while there is no status
    // A sentence too long for the room between the counters and the buttons (a failure's reason)
    // wraps on lines of its own under the row, so that all of it can be read.
    statusBlock_ = OutsideText::label(QString(), this);
    statusBlock_->setObjectName(QStringLiteral("statusBlock"));
    statusBlock_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBlock_->setWordWrap(true);
    statusBlock_->hide();

    buttonSlot_ = new QWidget(actionRow_);
    auto* buttons = new QHBoxLayout(buttonSlot_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    row->addWidget(buttonSlot_, 0, Qt::AlignVCenter);
}

// --- Refreshing -------------------------------------------------------------------------------------

void ReviewFooterView::applyFonts() {
    QFont field = interfaceStyle_.font(TextStyle::body, std::nullopt, true);
    subjectField_->setFont(field);
    bodyEditor_->setFont(field);
    QFont guide = interfaceStyle_.appKitFont(TextStyle::body, false, true);
    subjectRule_->setFont(guide);
    bodyRule_->setFont(guide);
    QFont counter = interfaceStyle_.font(TextStyle::callout, std::nullopt, true);
    subjectCounter_->setFont(counter);
    bodyCounter_->setFont(counter);
    statusLabel_->setFont(interfaceStyle_.font(TextStyle::callout));
    statusBlock_->setFont(interfaceStyle_.font(TextStyle::callout));
    listHeading_->setFont(interfaceStyle_.font(TextStyle::headline));
    listMessage_->setFont(interfaceStyle_.font(TextStyle::caption));
    commitList_->document()->setDefaultFont(interfaceStyle_.font(TextStyle::caption, std::nullopt, true));
    commitHeading_->setFont(interfaceStyle_.font(TextStyle::headline, std::nullopt, true));
    readOnlyLabel_->setFont(interfaceStyle_.font(TextStyle::caption));
    shownCommits_.clear(); // the subject runs carry a font of their own
    showsCommits_ = false;
}

void ReviewFooterView::refresh() {
    Mode current = mode();
    header_->setVisible(current == Mode::singleCommit);
    listHeading_->setVisible(current == Mode::list);
    listArea_->setVisible(current == Mode::list);
    editorBox_->setVisible(current != Mode::list);
    actionRow_->setVisible(current == Mode::edit);
    if (current != Mode::edit)
        statusBlock_->hide();
    content_->setSpacing(current == Mode::list ? 4 : 8);
    if (current == Mode::singleCommit)
        refreshCommitHeader();
    if (current == Mode::list)
        refreshCommitList();
    else
        refreshEditor();
    if (current == Mode::edit)
        refreshActionRow();
}

void ReviewFooterView::refreshEditor() {
    const bool readOnly = model_.isReadOnly();
    const std::string& message = model_.commitMessage();

    const QString subjectText = QString::fromStdString(subject(message));
    if (subjectField_->text() != subjectText)
        subjectField_->setText(subjectText);
    setReadOnlyLook(subjectField_, readOnly);
    hoverHelp(subjectField_,
              QStringLiteral("The commit subject; git convention keeps it at most 50 characters"));

    const QString body = QString::fromStdString(messageBody(message));
    if (bodyText() != body && editingBody_) {
        // The editor is in the middle of its own change: it takes the new text once that is done.
        QTimer::singleShot(0, this, [this] { refresh(); });
    } else if (bodyText() != body) {
        // Keep the caret where it was as far as the new text allows: the text changes under the
        // user's hands when blank lines typed at the start of the body fall away.
        int position = bodyEditor_->textCursor().position();
        writing_ = true;
        bodyEditor_->setPlainText(body);
        writing_ = false;
        auto cursor = bodyEditor_->textCursor();
        cursor.setPosition(std::min(position, bodyEditor_->document()->characterCount() - 1));
        bodyEditor_->setTextCursor(cursor);
    }
    setReadOnlyLook(bodyEditor_, readOnly);
    hoverHelp(bodyEditor_, QStringLiteral("The commit body; git convention wraps lines at 72 characters"));
    bodyEditor_->setFixedHeight(static_cast<int>(std::lround(messageHeight())));

    // Without an on-device model every press would only end in an error: the button says why it is off.
    const bool hasModel = bool(model_.draftMessage());
    draftButton_->setEnabled(hasModel && canDraft(model_.showsUncommitted(), message));
    hoverHelp(draftButton_, hasModel
                                ? QStringLiteral("Draft the commit message from the uncommitted diff with "
                                                 "the on-device model; only fills an empty message")
                                : QString::fromLatin1(FoundationModelClient::unavailableMessage));
}

void ReviewFooterView::refreshActionRow() {
    auto lengths = messageLengths(model_.commitMessage());
    subjectCounter_->setText(subjectCounterText(lengths));
    bodyCounter_->setText(bodyCounterText(lengths));
    setColour(subjectCounter_,
              lengths.subject > subjectLimit ? InterfaceColors::red(palette()) : secondaryColour());
    setColour(bodyCounter_, lengths.body > bodyLimit ? InterfaceColors::red(palette()) : secondaryColour());

    const QString status = QString::fromStdString(model_.status().value_or(std::string()));
    for (auto* label : {statusLabel_, statusBlock_}) {
        OutsideText::setText(label, status);
        OutsideText::setToolTip(label, status);
        setColour(label, secondaryColour());
    }
    refreshButtons();
    placeStatus();
}

void ReviewFooterView::placeStatus() {
    const bool shows = model_.status().has_value() && mode() == Mode::edit;
    // The room the row leaves the status, from the widths its other parts ask for: it does not depend
    // on where the status is shown, so placing it never moves it back.
    const auto* row = static_cast<QHBoxLayout*>(actionRow_->layout());
    const int room = actionRow_->contentsRect().width() - counters_->sizeHint().width() -
                     buttonSlot_->sizeHint().width() - 2 * row->spacing();
    const bool fits = statusLabel_->fontMetrics().horizontalAdvance(statusLabel_->text()) <= room;
    statusLabel_->setVisible(shows && fits);
    statusBlock_->setVisible(shows && !fits);
}

QLabel* ReviewFooterView::statusLabel() const {
    return statusBlock_->isVisibleTo(this) ? statusBlock_ : statusLabel_;
}

void ReviewFooterView::refreshButtons() {
    auto* row = static_cast<QHBoxLayout*>(buttonSlot_->layout());
    // A button's title is fixed when it is made, so a new title means a new button; one that is busy
    // stays until its action has ended, and the refresh after the action brings the new one.
    auto replace = [&](QPointer<BusyButton>& button, BusyButton::Options options, ButtonAction action,
                       int index) {
        if (button && button->isBusy())
            return;
        if (button && button->accessibleName() == options.title) {
            button->setActionDisabled(options.disabled);
            return;
        }
        auto* made = new BusyButton(std::move(options), std::move(action), buttonSlot_);
        if (button) {
            row->replaceWidget(button, made);
            button->deleteLater();
        } else {
            row->insertWidget(index, made);
        }
        button = made;
    };

    BusyButton::Options amendOptions;
    amendOptions.title = commitTitle(QStringLiteral("Amend"));
    amendOptions.busyTitle = QStringLiteral("Amending");
    amendOptions.disabled = !canAmend();
    replace(amendButton_, amendOptions, refreshingAfter([this] { return amend(); }), 0);
    hoverHelp(amendButton_, amendHelp());

    BusyButton::Options commitOptions;
    commitOptions.title = commitTitle(QStringLiteral("Commit"));
    commitOptions.busyTitle = QStringLiteral("Committing");
    commitOptions.prominent = true;
    commitOptions.keepsTitle = true;
    commitOptions.disabled = !canCommitNow();
    replace(commitButton_, commitOptions, refreshingAfter([this]() -> QCoro::Task<> {
                // A copy: the screen's action must outlive a footer that goes while it runs.
                auto commit = actions_.onCommit;
                if (commit) {
                    auto committing = commit();
                    co_await committing;
                }
            }),
            1);
    hoverHelp(commitButton_, commitHelp());
}

ButtonAction ReviewFooterView::refreshingAfter(std::function<QCoro::Task<>()> action) {
    QPointer<ReviewFooterView> self(this);
    return [self, action = std::move(action)]() -> QCoro::Task<> {
        try {
            auto running = action();
            co_await running;
        } catch (...) {
            // The actions report their own failures.
        }
        // The button turns idle only after this action returns.
        QTimer::singleShot(0, self.data(), [self] {
            if (self)
                self->refresh();
        });
    };
}

QCoro::Task<> ReviewFooterView::amend() {
    if (model_.showsUncommitted()) {
        auto amendOutstanding = actions_.onAmend; // a copy, as for the commit
        if (amendOutstanding) {
            auto amending = amendOutstanding();
            co_await amending;
        }
    } else {
        auto amending = model_.amendLastCommit();
        co_await amending;
    }
}

// --- Writing the message ----------------------------------------------------------------------------

void ReviewFooterView::writeSubject(const QString& text) {
    if (writing_ || model_.isReadOnly())
        return;
    model_.setCommitMessage(withSubject(model_.commitMessage(), text.toStdString()));
}

void ReviewFooterView::writeBody() {
    if (writing_ || model_.isReadOnly())
        return;
    editingBody_ = true;
    model_.setCommitMessage(withBody(model_.commitMessage(), bodyText().toStdString()));
    editingBody_ = false;
}

QString ReviewFooterView::bodyText() const {
    // The raw text keeps no-break spaces, which the plain-text form turns into spaces; only the
    // editor's own breaks (Shift+Return makes a line separator) become line feeds.
    QString text = bodyEditor_->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

QColor ReviewFooterView::secondaryColour() const {
    return InterfaceColors::secondaryLabel(palette());
}

} // namespace corvanta
