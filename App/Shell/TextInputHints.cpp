/*
 * Filters the events of the whole application and adds the input method hints to line and text
 * edits at their Polish event, which comes before a widget is first shown.
 */
#include "Shell/TextInputHints.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace corvanta {

TextInputHints::TextInputHints(QObject* parent) : QObject(parent) {
    if (auto* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

TextInputHints::~TextInputHints() {
    if (auto* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool TextInputHints::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
            qobject_cast<QPlainTextEdit*>(widget))
            widget->setInputMethodHints(widget->inputMethodHints() | hints);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvanta
