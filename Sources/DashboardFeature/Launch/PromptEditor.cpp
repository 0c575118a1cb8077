#include "DashboardFeature/Launch/PromptEditor.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

namespace corvanta {

PromptEditor::PromptEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

std::string PromptEditor::text() const {
    // The raw text keeps non-breaking spaces, which plain text would turn into spaces; only the block
    // separators become line feeds.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw.toStdString();
}

void PromptEditor::setText(const std::string& text) {
    setPlainText(QString::fromStdString(text));
}

bool PromptEditor::isEmpty() const {
    return document()->isEmpty();
}

bool PromptEditor::isSubmitKey(const QKeyEvent* event) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & Qt::ControlModifier);
}

bool PromptEditor::event(QEvent* event) {
    // Leaves Ctrl+Return to the form's shortcut: the box must not claim it as a key of its own.
    if (event->type() == QEvent::ShortcutOverride && isSubmitKey(static_cast<QKeyEvent*>(event))) {
        event->ignore();
        return false;
    }
    return QPlainTextEdit::event(event);
}

void PromptEditor::keyPressEvent(QKeyEvent* event) {
    // Reached only when no shortcut took the key: submit here rather than insert a line.
    if (isSubmitKey(event)) {
        event->accept();
        if (onSubmitKey)
            onSubmitKey();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PromptEditor::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText())
        return QPlainTextEdit::insertFromMimeData(source);
    // The document reads a carriage return as a line break of its own, so "\r\n" would give two lines;
    // everything else is inserted as pasted.
    QString text = source->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    textCursor().insertText(text);
    ensureCursorVisible();
}

} // namespace corvanta
