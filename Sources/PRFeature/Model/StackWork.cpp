/*
 * Supplies the default operations of a StackWork, which answer from the worktree alone or with an
 * empty list and run no git command.
 */
#include "PRFeature/Model/StackWork.h"

namespace corvanta {

namespace {

QCoro::Task<StackFacts> loneBranch(Worktree worktree) {
    StackFacts facts;
    facts.stack.branches = {worktree.branch};
    facts.stack.checkedOut = worktree.branch;
    co_return facts;
}

QCoro::Task<std::vector<std::string>> noBranches() {
    co_return std::vector<std::string>{};
}

} // namespace

StackWork::Facts StackWork::defaultFacts() {
    // The coroutine takes the worktree by value, so its own frame keeps it alive after this lambda
    // returns.
    return [](Worktree worktree) { return loneBranch(std::move(worktree)); };
}

StackWork::Restack StackWork::defaultRestack() {
    return [](Worktree, std::set<std::string>) { return noBranches(); };
}

StackWork::Push StackWork::defaultPush() {
    return [](Worktree) { return noBranches(); };
}

} // namespace corvanta
