/*
 * Turns the fields of a question into a message box, leaving it unopened so that the caller
 * chooses when to show it.
 */
#include "DashboardFeature/Sidebar/Confirmations/ConfirmationBox.h"

#include <QPushButton>

namespace corvanta {

QMessageBox* ConfirmationBox::make(QWidget* parent, std::function<void()> confirmed) const {
    auto* box = new QMessageBox(parent);
    box->setObjectName(objectName);
    box->setIcon(icon);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(windowTitle);
    box->setText(text);
    box->setInformativeText(informativeText);
    auto* action = box->addButton(actionText, actionRole);
    action->setObjectName(actionObjectName);
    auto* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Closing destroys the box, so a caller that keeps the pointer has to notice when it goes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [action, confirmed = std::move(confirmed)](QAbstractButton* clicked) {
                         // Cancel arrives here too, hence the comparison; an empty `confirmed`
                         // makes the action button merely close the box.
                         if (clicked == action && confirmed)
                             confirmed();
                     });
    return box;
}

} // namespace corvanta
