#include "DashboardFeature/Launch/PromptEditor.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>

namespace corvanta {

PromptEditor::PromptEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFrameShape(QFrame::NoFrame);
    // Room for the border around the text area.
    setViewportMargins(1, 1, 1, 1);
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
    bool handled = QPlainTextEdit::event(event);
    // The box's own paint event draws its frame area; the text area is the viewport's.
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    return handled;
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
