/*
 * Finds the first reason to keep a repository, testing other worktrees, then running agents, then
 * the state of the main checkout. The order matters, because the later tests rely on what the
 * earlier ones ruled out.
 */
#include "CorvantaDomain/Repositories/RepositoryGroup.h"

#include <algorithm>

namespace corvanta {

std::optional<std::string> RepositoryGroup::deletionBlocker() const {
    auto worktrees = std::count_if(items.begin(), items.end(), [&](const WorktreeItem& item) {
        return item.worktree.path != repository.path;
    });
    if (worktrees == 1)
        return "1 worktree still exists";
    if (worktrees > 1)
        return std::to_string(worktrees) + " worktrees still exist";
    if (std::any_of(items.begin(), items.end(), [](const WorktreeItem& item) {
            return item.session && item.session->status == SessionStatus::running;
        }))
        return "an agent is still running";
    // Without a row, nothing is known about the checkout, and front() below needs at least one.
    if (items.empty())
        return "the checkout has not been read yet";
    // The worktree count is zero by now, so every row left has the repository's own path and the
    // first is the checkout.
    const WorktreeItem& checkout = items.front();
    if (checkout.isDirty)
        return "the checkout has uncommitted or untracked files";
    // An unread count blocks deletion rather than passing for zero; both are dereferenced below.
    if (!checkout.aheadOfDefault || !checkout.behindDefault)
        return "where the checkout stands against origin is unknown";
    if (*checkout.aheadOfDefault >= 1)
        return "the checkout is " + std::to_string(*checkout.aheadOfDefault) + " ahead and " +
               std::to_string(*checkout.behindDefault) + " behind origin's default branch";
    // Only behind: nothing of the user's would be lost.
    return std::nullopt;
}

} // namespace corvanta
