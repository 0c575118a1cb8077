#pragma once

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include "CorvantaData/State/StackFacts.h"
#include "CorvantaDomain/Repositories/BranchStack.h"
#include "CorvantaDomain/Repositories/Worktree.h"

#include <QCoroTask>
#endif
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanta {

// The branch stack of the pull-request tab's worktree: the stack as last loaded, the stack branch the
// tab lists, what the stack needs before it can be pushed, and the three stack operations, which the
// model binds to the session service. Holding operations, it has no equality: every assignment of
// it notifies.
struct StackWork {
    using Facts = std::function<QCoro::Task<StackFacts>(Worktree)>;
    using Restack = std::function<QCoro::Task<std::vector<std::string>>(Worktree, std::set<std::string>)>;
    using Push = std::function<QCoro::Task<std::vector<std::string>>(Worktree)>;

    BranchStack stack{};
    std::optional<std::string> selected{};
    bool needsRestack = false;
    bool needsPush = false;
    std::vector<std::string> unpushedBranches{};
    std::vector<std::string> unsignedBranches{};
    // Counters of stack loads and of branch-fact refreshes: only the latest started read applies.
    std::int64_t stackGeneration = 0;
    std::int64_t factsGeneration = 0;
    // Never fails.
    Facts facts = defaultFacts();
    // Refuses the worktrees in the set; gives the branches moved. May fail.
    Restack restack = defaultRestack();
    // Gives the branches pushed. May fail.
    Push push = defaultPush();

    // A stack of the worktree's branch alone, with nothing out of place, unpushed or unsigned.
    static Facts defaultFacts();
    static Restack defaultRestack();
    static Push defaultPush();
};

} // namespace corvanta
