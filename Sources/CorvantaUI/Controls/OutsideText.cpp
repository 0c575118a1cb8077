#include "CorvantaUI/Controls/OutsideText.h"

#include <QLabel>
#include <QTextDocument>
#include <QWidget>

namespace corvanta::OutsideText {

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

QString toolTip(const QString& text) {
    // Only a text that Qt would read as markup changes: every other one already shows as written.
    if (!Qt::mightBeRichText(text))
        return text;
    // "pre" keeps the spaces and line breaks of the plain form, which does not wrap either.
    return QStringLiteral("<p style=\"white-space:pre\">") + escaped(text) + QStringLiteral("</p>");
}

void setToolTip(QWidget* widget, const QString& text) {
    widget->setToolTip(toolTip(text));
}

QLabel* label(const QString& text, QWidget* parent) {
    auto* made = new QLabel(parent);
    setText(made, text);
    return made;
}

void setText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

} // namespace corvanta::OutsideText
