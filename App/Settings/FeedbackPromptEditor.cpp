/*
 * Edits one prompt whose text is either stored under its key or, while the key is unset, the
 * built-in default. Typing runs through store(), which writes the whole text and updates the reset
 * button; load() goes the other way and fills the editor without storing. The store is read once,
 * in the constructor, so the editor is the source of the text from then on.
 */
#include "Settings/FeedbackPromptEditor.h"

#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QVBoxLayout>

namespace corvanta {
namespace {

QString builtInText(FeedbackPrompt kind) {
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer.
    std::string_view text = defaultText(kind);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

FeedbackPromptEditor::FeedbackPromptEditor(FeedbackPrompt kind, ObservableDefaults& defaults, QWidget* parent)
    : QWidget(parent), kind_(kind), defaults_(defaults) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    editor_ = new QPlainTextEdit;
    editor_->setMinimumHeight(160);
    editor_->setAccessibleName(
        QString::fromUtf8(title(kind).data(), static_cast<qsizetype>(title(kind).size())));
    // Tab types a tab character into the prompt and does not move the focus.
    editor_->setTabChangesFocus(false);
    reset_ =
        new QPushButton(SymbolIcons::icon("arrow.counterclockwise", palette().color(QPalette::ButtonText)),
                        QStringLiteral("Reset prompt"));
    reset_->setFlat(true);
    reset_->setIconSize(QSize(12, 12));
    QFont small = reset_->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    reset_->setFont(small);
    column->addWidget(editor_);
    column->addWidget(reset_, 0, Qt::AlignLeft);

    // Reading shows the built-in text while the key is unset and does not store it.
    std::optional<std::string> stored = defaults_.store().string(key(kind_));
    // Tests whether the key is set, not whether the text is empty, so a prompt the user has
    // cleared comes back empty and not as the built-in text.
    load(stored ? QString::fromStdString(*stored) : builtInText(kind_));

    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { store(); });
    connect(reset_, &QPushButton::clicked, this, [this] { resetPrompt(); });
}

QString FeedbackPromptEditor::text() const {
    // The plain-text export turns non-breaking spaces into spaces; the raw text keeps them and only
    // separates lines with paragraph marks.
    QString raw = editor_->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

void FeedbackPromptEditor::resetPrompt() {
    QString text = builtInText(kind_);
    // load() blocks the editor's signals, so store() does not run and the key has to be written
    // here.
    defaults_.store().set(key(kind_), text.toStdString());
    load(text);
}

void FeedbackPromptEditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon is drawn in a fixed colour taken from the palette, so it has to be made again when
    // the palette changes.
    if (event->type() == QEvent::PaletteChange)
        reset_->setIcon(SymbolIcons::icon("arrow.counterclockwise", palette().color(QPalette::ButtonText)));
}

void FeedbackPromptEditor::load(const QString& text) {
    {
        // Unblocked, setPlainText would emit textChanged and run store(), so merely opening the
        // editor would set the key. Since store() is skipped, the button is refreshed by hand
        // below.
        QSignalBlocker blocker(editor_);
        editor_->setPlainText(text);
    }
    refreshReset();
}

void FeedbackPromptEditor::store() {
    defaults_.store().set(key(kind_), text().toStdString());
    refreshReset();
}

void FeedbackPromptEditor::refreshReset() {
    // Compares the text, not whether the key is set: typing the built-in text back by hand also
    // disables the button.
    reset_->setEnabled(text() != builtInText(kind_));
}

} // namespace corvanta
