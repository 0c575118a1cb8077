#pragma once

#include <QString>

class QLabel;
class QWidget;

// Text from outside (branch names, titles, paths, agent output, pull requests) is shown as written and
// never read as markup: Qt guesses rich text from a text's look, and rich text loads what an
// `<img src>` names, so a planted named pipe would hang the interface.
namespace corvanta::OutsideText {

// The text escaped to join markup, where it then reads as written.
QString escaped(const QString& text);

// The text in the form a tooltip shows as written: Qt takes a tooltip that looks like markup for rich
// text and offers no plain format, so such a text is handed over escaped.
QString toolTip(const QString& text);
void setToolTip(QWidget* widget, const QString& text);

// A label that shows its text as written, and a label's text replaced so.
QLabel* label(const QString& text, QWidget* parent = nullptr);
void setText(QLabel* label, const QString& text);

} // namespace corvanta::OutsideText
