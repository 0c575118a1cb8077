/*
 * Builds the ordered entries of a host-directory row's context menu. The git operations and the
 * forgetting share one helper, which ties a label to a model coroutine and starts it as a
 * main-thread task on click. What the menu contains is decided once, when entries() runs: the
 * origin entry depends on the model's answers at that moment, and the pull request entry on the
 * value handed in. The actions copy the row and its strings but point at the model, which
 * therefore has to outlive the menu.
 */
#include "DashboardFeature/Sidebar/Menus/HostDirectoryActions.h"

#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaUI/Controls/CopyButtons.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/Confirmations/OriginConfirmation.h"
#include "DashboardFeature/Sidebar/MainThreadTask.h"

#include <QPointer>

namespace corvanta {

namespace {

using Operation = QCoro::Task<> (DashboardModel::*)(WorktreeItem);

// An entry that starts a main-thread task awaiting one operation of the model on the row.
SidebarMenuEntry starting(const char* text, const char* help, DashboardModel* model, Operation operation,
                          const WorktreeItem& row) {
    SidebarMenuEntry entry;
    entry.text = QString::fromUtf8(text);
    entry.help = QString::fromUtf8(help);
    entry.action = [model, operation, row] {
        // The captures of a coroutine lambda live in the lambda object, not in the coroutine's
        // frame, so that object has to last until the awaited operation ends.
        startMainThreadTask([model, operation, row]() -> QCoro::Task<> {
            auto running = (model->*operation)(row);
            co_await running;
        });
    };
    return entry;
}

} // namespace

std::vector<SidebarMenuEntry> HostDirectoryActions::entries() const {
    std::vector<SidebarMenuEntry> entries;
    entries.push_back(starting("Fetch", "git fetch all remotes of this directory", &model,
                               &DashboardModel::fetchHostDirectory, item));
    entries.push_back(
        starting("Checkout and pull default branch",
                 "Switch to the default branch and fast-forward it; a diverged branch stops instead", &model,
                 &DashboardModel::checkoutAndPullDefault, item));
    entries.push_back(SidebarMenuEntry::divider());

    // Its fetches run with the user's credentials, by a recorded origin only.
    const Repository folder{fileio::nameOf(item.worktree.path), item.worktree.path, std::nullopt};
    // The divider belongs to this block: were it added regardless, two dividers would meet here,
    // and the menu does not collapse them.
    if (!model.hasRecordedOrigin(folder) && model.hasConfiguredOrigin(folder.path)) {
        SidebarMenuEntry origin;
        origin.text = QStringLiteral("Record origin\u2026");
        origin.help = QStringLiteral("Nothing is fetched, pushed or asked of GitHub for this directory until "
                                     "you record where it comes from");
        // The QPointer turns null when the widget is destroyed before the click, so no dangling
        // parent is passed on.
        origin.action = [dashboard = &model, folder, parent = QPointer<QWidget>(dialogParent)] {
            OriginConfirmation::ask(folder, *dashboard, parent);
        };
        entries.push_back(std::move(origin));
        entries.push_back(SidebarMenuEntry::divider());
    }

    SidebarMenuEntry copy;
    copy.text = QStringLiteral("Copy path");
    copy.help = QStringLiteral("Copy this directory's full path");
    copy.action = [path = QString::fromStdString(item.worktree.path)] { copyToPasteboard(path); };
    entries.push_back(std::move(copy));
    // Without a known pull request the entry is left out rather than disabled.
    if (pullRequest) {
        SidebarMenuEntry url;
        url.text = QStringLiteral("Copy pull request URL");
        url.help = QStringLiteral("Copy the URL of pull request #") + QString::number(pullRequest->number);
        url.action = [link = QString::fromStdString(pullRequest->url)] { copyToPasteboard(link); };
        entries.push_back(std::move(url));
    }
    entries.push_back(SidebarMenuEntry::divider());

    auto forget = starting("Forget this directory", "Stop listing it here; nothing on disk is touched",
                           &model, &DashboardModel::forgetHostDirectory, item);
    forget.isDestructive = true;
    entries.push_back(std::move(forget));
    return entries;
}

} // namespace corvanta
