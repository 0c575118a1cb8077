#pragma once

#include <map>

namespace corvanta {

// Which branch actions of the pull-request tab run now. A rebase or restack rewrites the worktree's
// branches, so nothing else may run beside one; two pushes may overlap (git serialises the remote
// work of one repository). The tab stays busy until the last running action ends.
class RunningBranchActions {
public:
    enum class Kind { rebase, restack, push };

    bool mayStart(Kind kind) const {
        if (kind == Kind::push)
            return count(Kind::rebase) == 0 && count(Kind::restack) == 0;
        return !any();
    }
    void begin(Kind kind) { ++running_[kind]; }
    void end(Kind kind) {
        auto found = running_.find(kind);
        if (found != running_.end() && --found->second <= 0)
            running_.erase(found);
    }
    bool any() const { return !running_.empty(); }
    int count(Kind kind) const {
        auto found = running_.find(kind);
        return found == running_.end() ? 0 : found->second;
    }

private:
    std::map<Kind, int> running_;
};

} // namespace corvanta
