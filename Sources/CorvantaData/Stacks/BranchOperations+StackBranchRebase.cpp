/*
 * Rebases one stack branch and allows a single second try. The retry needs a fetch that moved the
 * base forward, with the branch and its worktree still as they were; otherwise the first error is
 * rethrown. A failure of the fetch or of the retry is reported behind the first error's text.
 */
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Stacks/BranchOperations.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"

namespace corvanta {

void BranchOperations::rebaseStackBranch(const std::string& branch, const std::string& onto,
                                         const std::string& from, const std::optional<std::string>& fallback,
                                         const std::string& worktreePath, std::stop_token stop) const {
    auto before = git.tip(branch, worktreePath);
    try {
        git.rebaseSigned(branch, onto, from, worktreePath, settings());
        return;
    } catch (const std::exception& error) {
        // The rebase was aborted; a retry is only worth it when the base itself has moved on since.
        std::string description = error.what();
        if (!fallback || !before || stop.stop_requested() || !git.refExists(worktreePath, *fallback))
            throw;
        try {
            git.fetch(worktreePath);
        } catch (const std::exception& fetchError) {
            throw SessionServiceError(description +
                                      "\nRefreshing the rebase base failed: " + fetchError.what());
        }
        // Stored under the owning checkout, the key shared by all worktrees of a repository, so
        // that refreshRemotes can count this fetch too.
        rememberFetch(GitClient::owningCheckout(worktreePath).value_or(worktreePath));
        if (stop.stop_requested())
            throw;
        auto moved = git.tip(*fallback, worktreePath);
        // The new tip must descend from the old one, and an unchanged branch tip shows that the
        // failed attempt left nothing behind.
        if (!moved || *moved == from || !git.isAncestor(from, *moved, worktreePath) ||
            git.currentBranch(worktreePath) != branch || git.tip(branch, worktreePath) != before ||
            git.isDirty(worktreePath))
            throw;

        PerformanceLog::recordMessage(description + "\nRetrying against " + *fallback, false,
                                      PerformanceLog::isEnabled());
        try {
            // With the base gone from M1 to M3, M3 is both target and lower bound, so only commits
            // that M3 lacks are replayed.
            git.rebaseSigned(branch, *moved, *moved, worktreePath, settings());
        } catch (const std::exception& retryError) {
            throw SessionServiceError(description + "\nRebase onto " + *fallback +
                                      " failed: " + retryError.what());
        }
    }
}

} // namespace corvanta
