#pragma once

#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"

#include <map>
#include <optional>
#include <string>

namespace corvanta {

// The row's line about its running feedback loop: the loop status alone, or the status, " · " and
// what the loop does now. The worktree's own "local:" record counts before the record of the row's
// pull request (found by its URL in lower case); a record of another repository, or a loop that is
// not running, gives no line.
std::optional<std::string> feedbackStatusLine(const std::map<std::string, PullRequestAutomation>& records,
                                              const WorktreeItem& item,
                                              const std::optional<std::string>& pullRequestURL);

} // namespace corvanta
