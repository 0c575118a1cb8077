/*
 * Changes what a worktree's stack is made of: one method edits the stored exclusions, the other
 * adds a branch on top in git. The exclusions are read back by stackReading, which also feeds them
 * to the fingerprint.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Stacks/Stacks.h"

namespace corvanta {

void Stacks::setStackExclusion(const std::string& branch, bool excluded,
                               const std::string& worktreePath) const {
    store.update([&](AppMetadata& record) {
        // The set drops duplicates and keeps the names sorted, as excludedStackBranches returns
        // them.
        std::set<std::string> names;
        if (auto found = record.stackExclusions.find(worktreePath); found != record.stackExclusions.end())
            names.insert(found->second.begin(), found->second.end());
        if (excluded)
            names.insert(branch);
        else
            names.erase(branch);
        // An empty list is removed, so a path has an entry only while something is excluded.
        if (names.empty())
            record.stackExclusions.erase(worktreePath);
        else
            record.stackExclusions[worktreePath] = std::vector<std::string>(names.begin(), names.end());
    });
}

void Stacks::stackBranch(const std::string& named, const Worktree& on) const {
    // Both refusals come before the progress line and the git change, so a refused call creates
    // nothing.
    auto current = stack(stackReading(on));
    if (current.stackingBlocker)
        throw SessionServiceError(*current.stackingBlocker);
    if (git.isDirty(on.path))
        throw CommandError("stack in " + on.path, ProcessResult{1, "", dirtyRefusal, false});
    if (progress)
        progress("Creating `" + named + "` on `" + on.branch + "`");
    git.createBranch(named, on.path);
}

} // namespace corvanta
