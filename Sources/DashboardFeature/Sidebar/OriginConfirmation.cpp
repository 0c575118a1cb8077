/*
 * Builds the question put to the user before a repository's origin address is recorded, and
 * records it if the user agrees. The texts come from static functions that need no widget, and the
 * message includes a caution when the address is a local folder or not on GitHub. The same caution
 * picks the box's icon. The box is returned without being shown, and pressing its record button
 * starts a task on the model, which must therefore outlive the box.
 */
#include "DashboardFeature/Sidebar/OriginConfirmation.h"

#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/MainThreadTask.h"

#include <QMessageBox>
#include <QPushButton>

namespace corvanta {

QString OriginConfirmation::title(const Repository& repository) {
    return QStringLiteral("Record where ") + QString::fromStdString(repository.name) +
           QStringLiteral(" is fetched from and pushed to?");
}

// The address is quoted first, then the caution if there is one, then the general explanation,
// with blank lines between them.
QString OriginConfirmation::message(const Repository& repository, const std::string& url) {
    auto text = QStringLiteral("Its origin is configured as:\n\n") + QString::fromStdString(url) +
                QStringLiteral("\n\n");
    if (auto caution = warning(url))
        text += *caution + QStringLiteral("\n\n");
    return text + QStringLiteral("Corvanta fetches, pushes and asks GitHub about ") +
           QString::fromStdString(repository.name) +
           QStringLiteral(" with your credentials only at the address you record. Agents can change the "
                          "repository's settings: record this address only if it is where the "
                          "repository comes from.");
}

// The local test has to come first: a folder has no GitHub name either, so the second test would
// catch it and give the wrong text. Nothing is returned for a GitHub address.
std::optional<QString> OriginConfirmation::warning(const std::string& url) {
    if (gitremoteinput::isLocal(url))
        return QStringLiteral("This is a folder on this machine, not GitHub: pushes and fetches go "
                              "there, and no pull requests are read for it.");
    if (!GitHubRemote::fullNameOfURL(url))
        return QStringLiteral("This address is not on GitHub: pushes and fetches go there, and no pull "
                              "requests are read for it.");
    return std::nullopt;
}

// The caller shows the box but need not delete it, since it deletes itself on closing.
QMessageBox* OriginConfirmation::make(const Repository& repository, const std::string& url,
                                      DashboardModel& model, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("originConfirmation"));
    box->setIcon(warning(url) ? QMessageBox::Warning : QMessageBox::Question);
    // Keeps markup in a repository name from being rendered as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title(repository));
    box->setText(title(repository));
    box->setInformativeText(message(repository, url));
    auto* record = box->addButton(QStringLiteral("Record origin"), QMessageBox::AcceptRole);
    record->setObjectName(QStringLiteral("recordButton"));
    auto* cancel = box->addButton(QMessageBox::Cancel);
    // Enter and Escape both lead to Cancel, so recording takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* dashboard = &model;
    // Repository and address are captured by value, so what gets recorded is exactly what the box
    // displayed.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [dashboard, repository, url, record](QAbstractButton* clicked) {
                         if (clicked != record)
                             return;
                         startMainThreadTask([dashboard, repository, url]() -> QCoro::Task<> {
                             auto recording = dashboard->recordOrigin(repository, url);
                             co_await recording;
                         });
                     });
    return box;
}

} // namespace corvanta
