#pragma once

// Texts with their selection written inline, for tables of editor cases: "|" is a caret, "«" and "»"
// enclose a selection (anchor at «, cursor at »). No other character is special.

#include "ReviewFeature/Editor/EditingTextView.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace corvanta::testing {

// The view's text exactly as its blocks hold it, lines joined by line feeds.
inline QString exactText(const QPlainTextEdit& view) {
    QStringList lines;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        lines.push_back(block.text());
    return lines.join(QLatin1Char('\n'));
}

// Puts a marked text into the view: its text, then its selection.
inline void setMarked(EditingTextView& view, const QString& marked) {
    QString text;
    int anchor = -1;
    int position = -1;
    for (QChar character : marked) {
        if (character == u'|') {
            anchor = position = static_cast<int>(text.size());
        } else if (character == u'«') {
            anchor = static_cast<int>(text.size());
        } else if (character == u'»') {
            position = static_cast<int>(text.size());
        } else {
            text += character;
        }
    }
    view.setPlainText(text);
    QTextCursor cursor(view.document());
    cursor.setPosition(anchor < 0 ? 0 : anchor);
    cursor.setPosition(position < 0 ? 0 : position, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
}

// The view's text with its selection marked.
inline QString marked(const EditingTextView& view) {
    QString text = exactText(view);
    const QTextCursor cursor = view.textCursor();
    if (!cursor.hasSelection())
        return text.insert(cursor.position(), QLatin1Char('|'));
    text.insert(cursor.selectionEnd(), cursor.position() == cursor.selectionEnd() ? u'»' : u'«');
    text.insert(cursor.selectionStart(), cursor.position() == cursor.selectionEnd() ? u'«' : u'»');
    return text;
}

} // namespace corvanta::testing
