#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"

#include <optional>
#include <string>

namespace corvanta {

// The open pull request of the worktree's current branch: the first open one of the branch's listing,
// which the pull-request store answers from the state document while it is younger than 60 seconds
// (300 on battery) and otherwise asks GitHub for, conditionally on the stored entity tag. None on a
// detached or unreadable head, or when the branch has only merged and closed pull requests. Throws
// GitHub's failure; a failure to store the listing is dropped.
std::optional<PullRequestSummary> feedbackSummary(const GitClient& git, const PullRequestStore& pullRequests,
                                                  const std::string& repositoryPath,
                                                  const std::string& worktreePath);

} // namespace corvanta
