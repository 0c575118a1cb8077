#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace corvanta {

// A question the sidebar asks before it acts: Cancel is the default and the escape, every text is
// plain (names and paths come from outside), and the window deletes itself once closed.
struct ConfirmationBox {
    QString objectName;
    QString windowTitle;
    QString text;
    QString informativeText;
    QString actionText;       // the button that goes ahead
    QString actionObjectName; // its name, for finding it
    QMessageBox::Icon icon = QMessageBox::Warning;
    QMessageBox::ButtonRole actionRole = QMessageBox::DestructiveRole;

    // The window on `parent`, not yet shown; `confirmed` runs when the user clicks the action.
    QMessageBox* make(QWidget* parent, std::function<void()> confirmed) const;
};

} // namespace corvanta
