/*
 * Builds the list of menu entries for one worktree row in a single pass, pairing texts and help
 * with closures that run later, when an entry is pressed. The row, the pull request and two
 * lookups in the model's groups decide what is added, and entries come out in display order with
 * dividers between sections. Work on the model is started as a main-thread task, while questions
 * to the user go through the callbacks held in the struct. The closures hold copies of the row and
 * the callbacks plus a plain pointer to the model, so the model has to outlive the menu.
 */
#include "DashboardFeature/Sidebar/Menus/WorktreeActions.h"

#include "CorvantaUI/Controls/CopyButtons.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/MainThreadTask.h"

namespace corvanta {

namespace {

// Finds the group by its repository's path with an exact string match. The result points into the
// vector passed in, so it is good only while that vector is unchanged; null means no group
// matched.
const RepositoryGroup* groupByPath(const std::vector<RepositoryGroup>& groups, const std::string& path) {
    for (const auto& group : groups)
        if (group.repository.path == path)
            return &group;
    return nullptr;
}

// Finds the group by one of its rows instead of by repository path, so it answers where the row is
// actually listed. The first group with a matching row wins, and null means the row is in none.
const RepositoryGroup* groupHolding(const std::vector<RepositoryGroup>& groups,
                                    const std::string& worktreePath) {
    for (const auto& group : groups)
        for (const auto& row : group.items)
            if (row.worktree.path == worktreePath)
                return &group;
    return nullptr;
}

// Text is decoded as UTF-8 because some labels carry an ellipsis, which is not ASCII. The
// destructive flag is left at its default, so a caller that needs it sets it on the returned
// entry.
SidebarMenuEntry button(const char* text, const QString& help, std::function<void()> action) {
    SidebarMenuEntry entry;
    entry.text = QString::fromUtf8(text);
    entry.help = help;
    entry.action = std::move(action);
    return entry;
}

} // namespace

// The comparison is textual: two spellings of one folder, such as with and without a trailing
// slash, would count as different.
bool WorktreeActions::isMainCheckout() const {
    return item.worktree.path == item.worktree.repositoryPath;
}

// The marker counts wherever it occurs in the path, not just at its start or end.
bool WorktreeActions::isPlaceholder() const {
    return item.worktree.path.find(Worktree::placeholderMarker) != std::string::npos;
}

// Conditions are evaluated here, once, and are not looked at again when an entry is pressed; a
// change in the groups needs a new list. No closure captures this, so the struct itself may be
// gone by the time an action runs.
std::vector<SidebarMenuEntry> WorktreeActions::entries() const {
    const bool main = isMainCheckout();
    const auto& groups = model.groups();
    const auto* byPath = groupByPath(groups, item.worktree.repositoryPath);
    const auto* holding = groupHolding(groups, item.worktree.path);
    // A local pointer is captured because naming the model member in a lambda would capture this
    // instead.
    auto* dashboard = &model;
    const auto row = item;

    std::vector<SidebarMenuEntry> entries;
    entries.push_back(
        button("Refresh", QStringLiteral("Ask GitHub about this repository's branches and merge queue now"),
               [dashboard, path = row.worktree.repositoryPath] {
                   // The inner lambda copies its captures again, so the task does not refer back
                   // to the closure stored in the menu entry.
                   startMainThreadTask([dashboard, path]() -> QCoro::Task<> {
                       auto refreshing = dashboard->refreshRepository(path);
                       co_await refreshing;
                   });
               }));
    entries.push_back(SidebarMenuEntry::divider());
    const auto branch = QString::fromStdString(row.worktree.branch);
    entries.push_back(button("Copy branch name", QStringLiteral("Copy this worktree's branch name"),
                             [branch] { copyToPasteboard(branch); }));
    const auto path = QString::fromStdString(row.worktree.path);
    entries.push_back(button("Copy path", QStringLiteral("Copy this worktree's full path"),
                             [path] { copyToPasteboard(path); }));
    // URL and number are read now; the closure keeps its own copy of the URL and does not need the
    // summary later.
    if (pullRequest) {
        const auto url = QString::fromStdString(pullRequest->url);
        entries.push_back(
            button("Copy pull request URL",
                   QStringLiteral("Copy the URL of pull request #") + QString::number(pullRequest->number),
                   [url] { copyToPasteboard(url); }));
    }
    entries.push_back(SidebarMenuEntry::divider());
    // Without a callback the model is not even asked. The entry brings its own trailing divider,
    // so when it is absent the divider above leads straight to Fetch and no two dividers meet.
    if (auto repository = onAttach ? model.attachableTo(row) : std::nullopt) {
        const auto name = QString::fromStdString(repository->name);
        SidebarMenuEntry attach;
        attach.text = QStringLiteral("Attach to ") + name + QStringLiteral("\u2026");
        attach.help = QStringLiteral("Corvanta did not create this worktree; once attached, it pushes, "
                                     "fetches and asks GitHub for it as for ") +
                      name + QStringLiteral("'s own");
        // The repository is copied out of the optional, which ends with this block.
        attach.action = [ask = onAttach, repository = *repository] { ask(repository); };
        entries.push_back(std::move(attach));
        entries.push_back(SidebarMenuEntry::divider());
    }
    entries.push_back(
        button("Fetch", QStringLiteral("git fetch all remotes of this repository"), [dashboard, row] {
            startMainThreadTask([dashboard, row]() -> QCoro::Task<> {
                auto fetching = dashboard->fetch(row);
                co_await fetching;
            });
        }));
    // Resetting is tied to the main checkout, and the callback is handed over as the action
    // itself, without a check here.
    if (main)
        entries.push_back(
            button("Fetch and Reset",
                   QStringLiteral("git fetch origin, then hard-reset to origin's default branch; "
                                  "local changes are lost"),
                   onFetchAndReset));
    entries.push_back(button("Stack\u2026",
                             QStringLiteral("Show which branches are stacked in this worktree, drop any that "
                                            "are not, or cut a new one"),
                             [set = setPendingStack, row] {
                                 // The callback is tested when pressed, so the entry still shows
                                 // if none was set and pressing it then does nothing.
                                 if (set)
                                     set(row);
                             }));
    entries.push_back(
        button("Switch branch\u2026",
               QStringLiteral(
                   "Check out another local branch here; branches held by other worktrees are not offered"),
               [set = setPendingBranchSwitch, row] {
                   if (set)
                       set(row);
               }));
    // An unknown default branch does not hide this entry. With default "main", a row on "feature"
    // gets it and a row on "main" does not; with no default recorded, both do. The null test on
    // the group has to come before its default branch is read.
    if (!main && !isPlaceholder() && byPath &&
        (!byPath->defaultBranch || *byPath->defaultBranch != row.worktree.branch)) {
        entries.push_back(
            button("New session on this branch\u2026",
                   QStringLiteral("Start another agent in a new worktree whose branch is cut from "
                                  "this one, stacking on its work"),
                   [dashboard, row, repository = byPath->repository] {
                       // Base branch and repository are stored before the flag that shows the
                       // form, so both are in place when it is raised.
                       dashboard->setNewSessionBase(row.worktree.branch);
                       dashboard->setNewSessionRepository(repository);
                       dashboard->setShowsNewSession(true);
                       dashboard->selectMainCheckout(repository);
                   }));
    }
    entries.push_back(SidebarMenuEntry::divider());
    entries.push_back(button("Mark as unread",
                             QStringLiteral("Show the unread dot until this worktree is next viewed"),
                             [dashboard, row] {
                                 startMainThreadTask([dashboard, row]() -> QCoro::Task<> {
                                     auto marking = dashboard->markUnread(row);
                                     co_await marking;
                                 });
                             }));
    // Here an unknown default branch counts as nothing to clean, the reverse of the new-session
    // test. A main checkout on "feature" with default "main" gives true; on "main", or with no
    // default or no holding group, it gives false.
    const bool mainOffDefault =
        main && holding && holding->defaultBranch && *holding->defaultBranch != row.worktree.branch;
    if (!main || mainOffDefault)
        entries.push_back(button(
            "Clean up after merge",
            main ? QStringLiteral("Return to the default branch and safely delete this merged branch; dirty "
                                  "checkouts are left alone")
                 : QStringLiteral("Remove this worktree once its branch is merged and clean; anything that "
                                  "would lose work asks first"),
            onCleanUp));
    // The divider sits inside the condition so that the main checkout's menu does not end in a
    // dangling one.
    if (!main) {
        entries.push_back(SidebarMenuEntry::divider());
        auto remove =
            button("Delete worktree",
                   QStringLiteral("Force-deletes the worktree and branch after confirming what would "
                                  "be lost"),
                   [set = setPendingForceDelete, path = row.worktree.path] {
                       if (set)
                           set(PendingForceDelete{path, std::nullopt});
                   });
        // Set after the fact because the helper has no parameter for it.
        remove.isDestructive = true;
        entries.push_back(std::move(remove));
    }
    return entries;
}

} // namespace corvanta
