/*
 * Gives each scope its fixed name, with "worktree" as the answer for a value outside the enum.
 */
#include "PRFeature/Model/PullRequestScope.h"

namespace corvanta {

std::string_view caseName(PullRequestScope scope) {
    switch (scope) {
    case PullRequestScope::worktree:
        return "worktree";
    case PullRequestScope::mine:
        return "mine";
    case PullRequestScope::open:
        return "open";
    }
    return "worktree";
}

} // namespace corvanta
