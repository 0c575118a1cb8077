/*
 * Builds the question asked before a worktree that Corvanta did not create is attached to a
 * repository. make() fills a ConfirmationBox with the texts of title() and message(), and the
 * box's action starts attachWorktree() on the dashboard as a main-thread task.
 */
#include "DashboardFeature/Sidebar/Confirmations/AttachConfirmation.h"

#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/Confirmations/ConfirmationBox.h"
#include "DashboardFeature/Sidebar/MainThreadTask.h"

namespace corvanta {

QString AttachConfirmation::title(const Repository& repository) {
    return QStringLiteral("Attach this worktree to ") + QString::fromStdString(repository.name) +
           QStringLiteral("?");
}

// Puts the worktree's full path on a paragraph of its own, so the user can check which directory
// is meant before agreeing. The repository's name is repeated to tie each consequence to it.
QString AttachConfirmation::message(const WorktreeItem& item, const Repository& repository) {
    const auto name = QString::fromStdString(repository.name);
    return QStringLiteral("Corvanta did not create the worktree at:\n\n") +
           QString::fromStdString(item.worktree.path) +
           QStringLiteral("\n\nOnce attached, Corvanta fetches, ") +
           QStringLiteral("pushes and asks GitHub for it with your credentials, as for ") + name +
           QStringLiteral("'s own worktrees, at the origin recorded for ") + name +
           QStringLiteral(". Agents can make worktrees too: attach it only if it is yours to work on in ") +
           name +
           QStringLiteral(". Should its git files ever name another repository, Corvanta refuses and "
                          "names both.");
}

QMessageBox* AttachConfirmation::make(const WorktreeItem& item, const Repository& repository,
                                      DashboardModel& model, QWidget* parent) {
    const ConfirmationBox question{.objectName = QStringLiteral("attachConfirmation"),
                                   .windowTitle = title(repository),
                                   .text = title(repository),
                                   .informativeText = message(item, repository),
                                   .actionText = QStringLiteral("Attach"),
                                   .actionObjectName = QStringLiteral("attachButton"),
                                   .icon = QMessageBox::Question,
                                   .actionRole = QMessageBox::AcceptRole};
    // Item and repository are captured by value, since the press comes after make() has returned
    // and the caller's references may be gone. The dashboard is held as a bare pointer and must
    // outlive both the box and the task it starts.
    return question.make(parent, [dashboard = &model, item, repository] {
        startMainThreadTask([dashboard, item, repository]() -> QCoro::Task<> {
            // Nothing is attached until the action is taken; the task then waits here for the
            // attachment to end.
            auto attaching = dashboard->attachWorktree(item, repository);
            co_await attaching;
        });
    });
}

} // namespace corvanta
