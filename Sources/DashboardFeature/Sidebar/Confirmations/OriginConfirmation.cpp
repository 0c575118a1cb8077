/*
 * Asks the user to confirm a repository's origin address and records it when they agree. ask()
 * reads the configured address in a main-thread coroutine, then opens the window that make()
 * builds. make() judges the address through gitremoteinput and takes its wording from title(),
 * message() and warning(). The same agent folders go into each of those judgements, so text, icon
 * and button state agree with one another.
 */
#include "DashboardFeature/Sidebar/Confirmations/OriginConfirmation.h"

#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/Confirmations/ConfirmationBox.h"
#include "DashboardFeature/Sidebar/MainThreadTask.h"

#include <QPointer>
#include <QPushButton>

namespace corvanta {

QString OriginConfirmation::title(const Repository& repository) {
    return QStringLiteral("Record where ") + QString::fromStdString(repository.name) +
           QStringLiteral(" is fetched from and pushed to?");
}

QString OriginConfirmation::message(const Repository& repository, const std::string& url,
                                    const gitremoteinput::AgentFolders& agents) {
    auto text = QStringLiteral("Its origin is configured as:\n\n") + QString::fromStdString(url) +
                QStringLiteral("\n\n");
    // A refused address gets its reason alone: there is nothing for the user to weigh.
    if (auto refused = gitremoteinput::refusal(url, repository.path, agents))
        return text + QString::fromStdString(*refused);
    // A refusal has already returned above, so what warning() adds here is the note about a local
    // folder or an address outside GitHub.
    if (auto caution = warning(url, repository.path, agents))
        text += *caution + QStringLiteral("\n\n");
    return text + QStringLiteral("Corvanta fetches, pushes and asks GitHub about ") +
           QString::fromStdString(repository.name) +
           QStringLiteral(" with your credentials only at the address you record. Agents can change the "
                          "repository's settings: record this address only if it is where the "
                          "repository comes from.");
}

std::optional<QString> OriginConfirmation::warning(const std::string& url, const std::string& directory,
                                                   const gitremoteinput::AgentFolders& agents) {
    if (auto refused = gitremoteinput::refusal(url, directory, agents))
        return QString::fromStdString(*refused);
    // Tested before GitHub, so that a folder is described as a folder and not merely as an address
    // that is not on GitHub.
    if (gitremoteinput::isLocal(url))
        return QStringLiteral("This is a folder on this machine, not GitHub: pushes and fetches go "
                              "there, and no pull requests are read for it.");
    if (!GitHubRemote::fullNameOfURL(url))
        return QStringLiteral("This address is not on GitHub: pushes and fetches go there, and no pull "
                              "requests are read for it.");
    return std::nullopt;
}

QMessageBox* OriginConfirmation::make(const Repository& repository, const std::string& url,
                                      DashboardModel& model, QWidget* parent) {
    // Judged as recording it and every later use judge it, so that the window offers no recording
    // that would only fail.
    auto agents = RepositoryMirror::agentFolders(model.service().git);
    // warning() answers for refusals as well, so either kind of caution gives the Warning icon,
    // while a refusal alone also disables the button. A repository on GitHub that is not refused
    // gets the Question icon.
    auto caution = warning(url, repository.path, agents);
    bool refused = gitremoteinput::refusal(url, repository.path, agents).has_value();
    const ConfirmationBox question{.objectName = QStringLiteral("originConfirmation"),
                                   .windowTitle = title(repository),
                                   .text = title(repository),
                                   .informativeText = message(repository, url, agents),
                                   .actionText = QStringLiteral("Record origin"),
                                   .actionObjectName = QStringLiteral("recordButton"),
                                   .icon = caution ? QMessageBox::Warning : QMessageBox::Question,
                                   .actionRole = QMessageBox::AcceptRole};
    if (refused) {
        auto* box = question.make(parent, nullptr);
        // ConfirmationBox::make() gave the button this object name, so the lookup finds it. Cancel
        // stays enabled as the way out.
        box->findChild<QPushButton*>(question.actionObjectName)->setEnabled(false);
        return box;
    }
    // The address is copied, so what gets recorded is the text the user saw, even if the
    // configuration changes while the window is open. The model is held by plain pointer and has
    // to outlive the window.
    return question.make(parent, [dashboard = &model, repository, url] {
        startMainThreadTask([dashboard, repository, url]() -> QCoro::Task<> {
            auto recording = dashboard->recordOrigin(repository, url);
            co_await recording;
        });
    });
}

void OriginConfirmation::ask(const Repository& repository, DashboardModel& model, QWidget* parent) {
    // The parent may be destroyed while the address is being read; the QPointer then turns null,
    // where a plain pointer would dangle.
    QPointer<QWidget> owner = parent;
    // A null `owner` after the wait can mean two things: the caller gave no parent, or the parent
    // has gone. `orphan` remembers the first case, in which the window still opens.
    startMainThreadTask(
        [dashboard = &model, owner, orphan = parent == nullptr, repository]() -> QCoro::Task<> {
            auto reading = dashboard->configuredOrigin(repository);
            auto url = co_await reading;
            if (!url || (!orphan && !owner))
                co_return;
            make(repository, *url, *dashboard, owner)->open();
        });
}

} // namespace corvanta
