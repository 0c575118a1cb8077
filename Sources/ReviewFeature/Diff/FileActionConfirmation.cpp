/*
 * Builds the wording for two destructive file actions and an asker that puts such a question in a
 * message box. The asker returns as soon as the box is open; the action runs later, from the box's
 * click signal, and only for the destructive button.
 */
#include "ReviewFeature/Diff/FileActionConfirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace corvanta {

FileActionConfirmation FileActionConfirmation::reset(const std::string& path) {
    return {QStringLiteral("Reset ") + QString::fromStdString(path) + QStringLiteral(" to HEAD?"),
            QStringLiteral("Every uncommitted change to the file is thrown away, and nothing holds a copy."),
            QStringLiteral("Reset")};
}

FileActionConfirmation FileActionConfirmation::deletion(const std::string& path) {
    return {QStringLiteral("Delete ") + QString::fromStdString(path) + QStringLiteral(" from the worktree?"),
            QStringLiteral("The file was never committed, so this is the end of it."),
            QStringLiteral("Delete")};
}

ConfirmationAsker messageBoxAsker() {
    return [](QWidget* parent, const FileActionConfirmation& question, std::function<void()> confirmed) {
        auto* box = new QMessageBox(parent);
        box->setObjectName(QStringLiteral("fileActionConfirmation"));
        box->setIcon(QMessageBox::Warning);
        // A path may hold characters such as "<b>", which must be read as part of the name and not
        // as markup.
        box->setTextFormat(Qt::PlainText);
        box->setWindowTitle(question.confirmTitle);
        box->setText(question.title);
        box->setInformativeText(question.message);
        auto* destroy = box->addButton(question.confirmTitle, QMessageBox::DestructiveRole);
        auto* cancel = box->addButton(QMessageBox::Cancel);
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        // The box outlives this call, so it lives on the heap and deletes itself once closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The box is also the connection's context, so the callback it holds goes away with it.
        // Cancel and Escape arrive here too and are told apart by comparing the button.
        QObject::connect(box, &QMessageBox::buttonClicked, box,
                         [destroy, confirmed = std::move(confirmed)](QAbstractButton* clicked) {
                             if (clicked == destroy && confirmed)
                                 confirmed();
                         });
        // The strings were copied into the box above, so the question need not outlive the call.
        box->open();
    };
}

} // namespace corvanta
