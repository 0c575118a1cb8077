/*
 * Brings a repository's main checkout up to date after a merge. The clean-up refreshes the
 * remotes, returns to the default branch, levels it with origin's copy through catchUp and then
 * lets deleteMerged remove what that branch contains. The order matters: merged branches are
 * judged against the default branch, so it has to be current first. One report travels through the
 * steps and collects notes and failures. A failed fetch is recorded and the run goes on, while a
 * dirty checkout, a missing default branch or a failed checkout ends it early.
 */
#include "CorvantaData/Stacks/BranchOperations.h"

#include <algorithm>

namespace corvanta {

namespace {

std::string inBackticks(const std::string& name) {
    return "`" + name + "`";
}

} // namespace

MergeCleanupReport BranchOperations::cleanUpAfterMerge(const Worktree& worktree,
                                                       const std::string& /*mergedBranch*/) const {
    MergeCleanupReport report;
    // The two paths are equal only for the main checkout; a linked worktree gets an empty report,
    // with neither a note nor a failure.
    if (worktree.path != worktree.repositoryPath)
        return report;
    const auto& name = worktree.repositoryName;
    const auto& path = worktree.path;
    const auto leftAlone = name + " has uncommitted changes, so it was left alone.";
    if (git.isDirty(path)) {
        report.failures.push_back(leftAlone);
        return report;
    }

    try {
        refreshRemotes(path, worktree.repositoryPath);
    } catch (const std::exception& error) {
        report.failures.push_back("Fetching " + name + " failed: " + error.what());
    }

    auto defaultBranch =
        defaultBranchName(Repository{worktree.repositoryName, worktree.repositoryPath, std::nullopt});
    if (!defaultBranch) {
        report.failures.push_back(name + " has no default branch to return to.");
        return report;
    }
    // With no current branch the comparison is unequal too, so the default branch is checked out
    // then as well.
    if (git.currentBranch(path) != defaultBranch) {
        try {
            git.checkoutBranch(path, *defaultBranch);
            report.notes.push_back("Checked out " + inBackticks(*defaultBranch) + " in " + name + ".");
        } catch (const std::exception& error) {
            report.failures.push_back("Checking out " + inBackticks(*defaultBranch) +
                                      " failed: " + error.what());
            return report;
        }
    }
    if (!catchUp(path, *defaultBranch, report)) {
        report.failures.push_back(leftAlone);
        return report;
    }
    deleteMerged(path, *defaultBranch, report);
    return report;
}

bool BranchOperations::catchUp(const std::string& worktreePath, const std::string& branch,
                               MergeCleanupReport& report) const {
    auto upstream = "origin/" + branch;
    auto counts = git.aheadBehind(worktreePath, upstream);
    // Without counts there is nothing to compare, and at 0 ahead and 0 behind nothing to move;
    // both return true, so the caller goes on to the deletions.
    if (!counts || (counts->ahead == 0 && counts->behind == 0))
        return true;
    auto failed = [&](const std::exception& error) {
        report.failures.push_back("Updating " + inBackticks(branch) + " failed: " + error.what());
    };
    // Local commits have to survive, so they are rebased and never reset: at 2 ahead and 3 behind,
    // the 2 are replayed onto origin's tip. A failed rebase goes into the report, and true still
    // lets the deletions run.
    if (counts->ahead > 0) {
        try {
            git.rebaseSigned(worktreePath, branch, upstream, settings());
            report.notes.push_back("Rebased " + std::to_string(counts->ahead) + " local commits onto " +
                                   inBackticks(upstream) + ".");
        } catch (const std::exception& error) {
            failed(error);
        }
        return true;
    }
    // Changes made since the clean-up began (an agent may still be writing) would be lost to the reset.
    if (git.isDirty(worktreePath))
        return false;
    try {
        git.resetHard(worktreePath, upstream);
        report.notes.push_back("Pulled " + inBackticks(branch) + " up to " + inBackticks(upstream) + ".");
    } catch (const std::exception& error) {
        failed(error);
    }
    return true;
}

void BranchOperations::deleteMerged(const std::string& worktreePath, const std::string& branch,
                                    MergeCleanupReport& report) const {
    auto merged = git.mergedBranches(worktreePath, branch);
    for (const auto& name : merged)
        git.deleteMergedBranch(worktreePath, name);
    // Listing the merged branches again shows which deletions took effect: with a and b listed
    // before and only b after, a is noted as deleted and b is reported as a failure.
    auto remaining = git.mergedBranches(worktreePath, branch);
    std::vector<std::string> deleted;
    for (const auto& name : merged)
        if (std::find(remaining.begin(), remaining.end(), name) == remaining.end())
            deleted.push_back(name);
    if (!deleted.empty()) {
        std::string names;
        for (const auto& name : deleted)
            names += (names.empty() ? "" : ", ") + inBackticks(name);
        report.notes.push_back(std::string("Deleted merged ") +
                               (deleted.size() == 1 ? "branch" : "branches") + ": " + names + ".");
    }
    for (const auto& name : remaining)
        report.failures.push_back("Deleting merged branch " + inBackticks(name) +
                                  " failed; it is still there.");
}

} // namespace corvanta
