// The context menus of the sidebar's rows and headers, and the questions their entries ask.

#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/Confirmations/AttachConfirmation.h"
#include "DashboardFeature/Sidebar/Confirmations/ResetConfirmation.h"
#include "DashboardFeature/Sidebar/DashboardView.h"
#include "DashboardFeature/Sidebar/Menus/HostDirectoryActions.h"
#include "DashboardFeature/Sidebar/Menus/RepositoryMenu.h"
#include "DashboardFeature/Sidebar/Menus/WorktreeActions.h"

#include <QMenu>
#include <QMessageBox>

namespace corvanta {

// The menu is built anew for each request, so its entries reflect the model at that moment. `make`
// may return null, and then nothing opens.
void DashboardView::attachMenu(QWidget* widget, std::function<QMenu*()> make) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(widget, &QWidget::customContextMenuRequested, this, [widget, make](const QPoint& position) {
        auto* menu = make();
        if (!menu)
            return;
        // popup() returns while the menu is still open, so the menu has to delete itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(widget->mapToGlobal(position));
    });
}

// Finds the row again by its path and returns null when the model no longer has it. Should a path
// appear twice, the first match counts.
QMenu* DashboardView::rowMenu(const std::string& worktreePath) {
    std::optional<WorktreeItem> found;
    for (const auto& group : model_.groups())
        for (const auto& item : group.items)
            if (!found && item.worktree.path == worktreePath)
                found = item;
    if (!found)
        return nullptr;
    // The entries' callbacks capture this copy, so they do not depend on the model's groups, which
    // may change while the menu or a dialog is open.
    const auto item = *found;
    std::optional<PullRequestSummary> pullRequest;
    if (actions_.pullRequest)
        pullRequest = actions_.pullRequest(item);
    // A host directory gets its own set of entries; none of the worktree callbacks below are built
    // for it.
    if (item.worktree.isHostDirectory)
        return makeSidebarMenu(HostDirectoryActions{item, model_, pullRequest, this}.entries(), this);

    auto readFacts = actions_.readDeleteFacts;
    // The fallback captures the git client rather than the view, because fetchAndReset() calls the
    // reader on a pool thread.
    if (!readFacts)
        readFacts = [git = model_.service().git](const WorktreeItem& row) {
            return readDeleteFacts(git, row);
        };
    // These values are matched by position, so their order has to follow what WorktreeActions
    // declares. Clean-up goes through cleanUp(), which asks only after a refusal; the direct
    // delete calls requestDelete() without a refusal and so leads to the question itself.
    WorktreeActions actions{
        item,
        model_,
        [this, item] { cleanUp(item); },
        [this, item](const PendingForceDelete&) { requestDelete(item, std::nullopt); },
        [this](WorktreeItem row) { setPendingStack(std::move(row)); },
        [this](WorktreeItem row) { setPendingBranchSwitch(std::move(row)); },
        pullRequest,
        [this, item, readFacts] {
            // The dialog opens later, once the facts are in, and is remembered then; a reset that
            // loses nothing opens none.
            ResetConfirmation::fetchAndReset(model_, item, readFacts, this,
                                             [this](QMessageBox* box) { resetConfirmation_ = box; });
        },
        [this, item](const Repository& repository) {
            AttachConfirmation::make(item, repository, model_, this)->open();
        },
    };
    return makeSidebarMenu(actions.entries(), this);
}

// Returns null when no group has this path, in which case attachMenu() shows nothing.
QMenu* DashboardView::headerMenu(const std::string& repositoryPath) {
    for (const auto& group : model_.groups()) {
        if (group.repository.path != repositoryPath)
            continue;
        RepositoryMenu menu{group, model_, actions_.chooseDirectory, this,
                            [this, repository = group.repository] { confirmRepositoryDeletion(repository); }};
        return makeSidebarMenu(menu.entries(), this);
    }
    return nullptr;
}

QMessageBox* DashboardView::resetConfirmation() const {
    return resetConfirmation_;
}

QMessageBox* DashboardView::repositoryConfirmation() const {
    return repositoryConfirmation_;
}

void DashboardView::confirmRepositoryDeletion(const Repository& repository) {
    // One such question at a time: asking about another repository closes the earlier window
    // before its pointer is replaced.
    if (repositoryConfirmation_)
        repositoryConfirmation_->close();
    repositoryConfirmation_ = RepositoryMenu::confirmation(repository, model_, this);
    repositoryConfirmation_->open();
}

} // namespace corvanta
