/*
 * Builds the context menu of a repository header and carries out the choices that need a dialog.
 * entries() takes a snapshot: each action captures what it needs by value, either a path or a copy
 * of the whole struct, so it still works after the struct that built it is gone. The model is the
 * exception, held by reference or pointer, and must outlive the menu and its dialogs. Adding a
 * directory goes through a replaceable chooser, while deletion goes through a callback supplied by
 * the owner, for which confirmation() can build the message box.
 */
#include "DashboardFeature/Sidebar/Menus/RepositoryMenu.h"

#include "CorvantaUI/Controls/CopyButtons.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/Confirmations/ConfirmationBox.h"
#include "DashboardFeature/Sidebar/Confirmations/OriginConfirmation.h"
#include "DashboardFeature/Sidebar/MainThreadTask.h"

#include <QFileDialog>

namespace corvanta {

std::vector<SidebarMenuEntry> RepositoryMenu::entries() const {
    auto* dashboard = &model;
    const auto repository = group.repository;
    std::vector<SidebarMenuEntry> entries;

    SidebarMenuEntry refresh;
    refresh.text = QStringLiteral("Refresh");
    refresh.help = QStringLiteral("Ask GitHub about this repository's branches and merge queue now");
    // Only the path is captured, so the refresh looks the repository up as the model knows it when
    // clicked.
    refresh.action = [dashboard, path = repository.path] {
        startMainThreadTask([dashboard, path]() -> QCoro::Task<> {
            auto refreshing = dashboard->refreshRepository(path);
            co_await refreshing;
        });
    };
    entries.push_back(std::move(refresh));
    entries.push_back(SidebarMenuEntry::divider());

    SidebarMenuEntry copy;
    copy.text = QStringLiteral("Copy path");
    copy.help = QStringLiteral("Copy this repository's full path");
    copy.action = [path = QString::fromStdString(repository.path)] { copyToPasteboard(path); };
    entries.push_back(std::move(copy));
    entries.push_back(SidebarMenuEntry::divider());

    // A repository without an origin has nothing to record.
    if (!model.hasRecordedOrigin(repository) && model.hasConfiguredOrigin(repository.path)) {
        SidebarMenuEntry origin;
        origin.text = QStringLiteral("Record origin\u2026");
        origin.help =
            QStringLiteral("Nothing is fetched, pushed or asked of GitHub for this repository until "
                           "you record where it comes from");
        // Copying the struct also copies its reference member, so the copy speaks to the same
        // model.
        origin.action = [menu = *this] { menu.recordOrigin(); };
        entries.push_back(std::move(origin));
        entries.push_back(SidebarMenuEntry::divider());
    }

    SidebarMenuEntry add;
    add.text = QStringLiteral("Add local directory\u2026");
    add.help = QStringLiteral(
        "List a directory of your own here for a shell, an editor and a diff; no agent ever runs in it");
    add.systemImage = "laptopcomputer";
    add.action = [menu = *this] { menu.addDirectory(); };
    entries.push_back(std::move(add));
    entries.push_back(SidebarMenuEntry::divider());

    SidebarMenuEntry remove;
    remove.text = QStringLiteral("Delete repository");
    // The blocker is read once and decides both the help text and the enabled state, so the two
    // cannot disagree. It reflects the group as it was when the menu was built.
    const auto blocker = group.deletionBlocker();
    remove.help = blocker ? QStringLiteral("Cannot delete: ") + QString::fromStdString(*blocker)
                          : QStringLiteral("Delete the checkout from disk; conversations stay readable");
    remove.isEnabled = !blocker;
    remove.isDestructive = true;
    // An empty callback leaves the entry without effect, since makeSidebarMenu connects only an
    // action that is set.
    remove.action = confirmDeletion;
    entries.push_back(std::move(remove));
    return entries;
}

void RepositoryMenu::addDirectory() const {
    // The chooser runs its own event loop, in which readings replace the model's groups: the repository
    // is the one this menu was built for, taken now.
    const auto repository = group.repository;
    auto* dashboard = &model;
    // The desktop panel is the fallback for an unset chooser. From here on only locals are used
    // once the chooser has returned, so nothing is read from the struct after the nested event
    // loop.
    auto choose = chooseDirectory ? chooseDirectory : DirectoryChooser(&chooseDirectoryInPanel);
    auto chosen = choose(dialogParent, chooserMessage(repository));
    // A cancelled chooser and an empty path both end here without starting a task.
    if (!chosen || chosen->empty())
        return;
    startMainThreadTask([dashboard, directory = *chosen, repository]() -> QCoro::Task<> {
        auto adding = dashboard->addHostDirectory(directory, repository);
        co_await adding;
    });
}

void RepositoryMenu::recordOrigin() const {
    OriginConfirmation::ask(group.repository, model, dialogParent);
}

QString RepositoryMenu::chooserMessage(const Repository& repository) {
    return QStringLiteral("A directory of your own to list under ") + QString::fromStdString(repository.name);
}

QString RepositoryMenu::confirmationTitle(const Repository& repository) {
    return QStringLiteral("Delete the checkout of ") + QString::fromStdString(repository.name) +
           QStringLiteral("?");
}

// The statements about worktrees, agents and commits are fixed text, not computed here. They fit
// only a repository that nothing blocks, which is also the condition under which entries() enables
// the deletion.
QString RepositoryMenu::confirmationMessage(const Repository& repository) {
    return QStringLiteral("The checkout at ") + QString::fromStdString(repository.path) +
           QStringLiteral(" and its home directory symlink are removed. ") +
           QStringLiteral("It has no worktrees, no running agent, nothing uncommitted ") +
           QStringLiteral("and no commits missing from origin's default branch.");
}

// Nothing is deleted by building the box; the model is called only from the callback passed to
// make(). The repository is copied into that callback because the caller's reference may have
// ended by the time the user answers.
QMessageBox* RepositoryMenu::confirmation(const Repository& repository, DashboardModel& model,
                                          QWidget* parent) {
    const ConfirmationBox question{.objectName = QStringLiteral("repositoryDeletionConfirmation"),
                                   .windowTitle = confirmationTitle(repository),
                                   .text = confirmationTitle(repository),
                                   .informativeText = confirmationMessage(repository),
                                   .actionText = QStringLiteral("Delete repository"),
                                   .actionObjectName = QStringLiteral("deleteButton")};
    return question.make(parent, [dashboard = &model, repository] {
        startMainThreadTask([dashboard, repository]() -> QCoro::Task<> {
            auto deleting = dashboard->deleteRepository(repository);
            co_await deleting;
        });
    });
}

// Blocks in the panel's own event loop until the user answers, so callers must expect other state
// to change meanwhile.
std::optional<std::string> chooseDirectoryInPanel(QWidget* parent, const QString& message) {
    QFileDialog panel(parent, message);
    panel.setFileMode(QFileDialog::Directory);
    // Qt honours this option only in Directory mode, which is why the file mode is set as well.
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    const auto files = panel.selectedFiles();
    // An accepted panel with no selection counts as cancelled, which also keeps front() from being
    // called on an empty list.
    if (files.isEmpty())
        return std::nullopt;
    return files.front().toStdString();
}

} // namespace corvanta
