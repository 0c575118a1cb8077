#pragma once

#include <string_view>

namespace corvanta {

// Which pull requests the pull-request tab lists: the listed branch's (open and closed), the user's
// open ones, or every open one. Its case name is part of the tab's listing key.
enum class PullRequestScope { worktree, mine, open };

// "worktree", "mine", "open".
std::string_view caseName(PullRequestScope scope);

} // namespace corvanta
