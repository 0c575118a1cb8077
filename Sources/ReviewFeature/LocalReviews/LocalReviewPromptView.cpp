/*
 * Shows the prepared prompt in a dialog where it can be edited and copied, with the model holding
 * the text. Typing writes to the model, whose `changed` signal leads back to `refresh`; that
 * replaces the editor's text only when it differs, which ends the loop. Copying takes the text
 * from the model and closes the dialog, and closing in any way clears the model's `showsPrompt`.
 */
#include "ReviewFeature/LocalReviews/LocalReviewPromptView.h"

#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int spacing = 8;

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set so that text with markup characters is shown as written and not guessed to be rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

LocalReviewPromptView::LocalReviewPromptView(LocalReviewModel& model, ObservableDefaults& defaults,
                                             QWidget* parent)
    : QDialog(parent), model_(&model), defaults_(defaults) {
    setWindowTitle(QStringLiteral("Prompt for the main agent"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumWidth, minimumHeight);

    auto* column = new QVBoxLayout(this);
    const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    title_ = plainLabel(QStringLiteral("Prompt for the main agent"), this);
    column->addWidget(title_);
    note_ =
        plainLabel(QStringLiteral("Edit this prompt, then copy and paste it into the main agent pane when "
                                  "you are ready."),
                   this);
    column->addWidget(note_);
    editor_ = new QPlainTextEdit(this);
    editor_->setAccessibleName(QStringLiteral("Prompt for the main agent"));
    // Filled before `textChanged` is connected, so this first text is not written back to the
    // model.
    editor_->setPlainText(QString::fromStdString(model.prompt()));
    column->addWidget(editor_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(spacing);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    // An auto-default button becomes the default while it has focus. With that off, "Copy prompt"
    // stays the default even when this button is focused.
    close_->setAutoDefault(false);
    buttons->addWidget(close_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    copy_ = new QPushButton(QStringLiteral("Copy prompt"), this);
    copy_->setAutoDefault(false);
    copy_->setDefault(true);
    buttons->addWidget(copy_, 0, Qt::AlignVCenter);
    column->addLayout(buttons);

    // Escape reaches the dialog's own reject, as Close does.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(copy_, &QPushButton::clicked, this, &LocalReviewPromptView::copyPrompt);
    // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut.
    // Control is required because the plain key starts a new line in the editor.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        connect(shortcut, &QShortcut::activated, this, &LocalReviewPromptView::copyPrompt);
    }
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        if (model_)
            model_->setPrompt(editor_->toPlainText().toStdString());
    });
    connect(&model, &LocalReviewModel::changed, this, [this](LocalReviewModel::Field field) {
        if (field == LocalReviewModel::Field::prompt)
            refresh();
    });
    // However it closes, the sheet is no longer shown; the prompt stays in the model.
    connect(this, &QDialog::finished, this, [this] {
        if (model_)
            model_->setShowsPrompt(false);
    });
    onFontChange(defaults_, this, [this] { applyStyle(); });
    applyStyle();
    refresh();
}

bool LocalReviewPromptView::canCopy() const {
    // A prompt of blanks and line breaks alone, such as "  \n", trims to nothing and counts as
    // empty.
    return model_ && !QString::fromStdString(model_->prompt()).trimmed().isEmpty();
}

void LocalReviewPromptView::copyPrompt() {
    // The shortcuts come here whether or not the button is enabled, so the condition is checked
    // again.
    if (!canCopy())
        return;
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(model_->prompt()));
    accept();
}

void LocalReviewPromptView::refresh() {
    if (!model_)
        return;
    const auto prompt = QString::fromStdString(model_->prompt());
    // `setPlainText` moves the cursor to the start and drops the undo history, so it must not run
    // for text the user has just typed.
    if (editor_->toPlainText() != prompt)
        editor_->setPlainText(prompt);
    // Done even when the text was equal, so the button follows each edit.
    copy_->setEnabled(canCopy());
}

void LocalReviewPromptView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    editor_->setFocus(Qt::OtherFocusReason);
}

void LocalReviewPromptView::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // `applyStyle` sets the palette of the note alone, so it does not bring this event back to the
    // dialog.
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

void LocalReviewPromptView::applyStyle() {
    const InterfaceStyle style(defaults_.store());
    title_->setFont(style.font(TextStyle::headline));
    note_->setFont(style.font(TextStyle::callout));
    editor_->setFont(style.font(TextStyle::body, std::nullopt, true));
    QPalette colours = note_->palette();
    // Derived from the dialog's palette, because the note's own already carries the colour set
    // last time.
    colours.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
    note_->setPalette(colours);
}

} // namespace corvanta
