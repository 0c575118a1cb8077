#pragma once

#include "CorvantaData/Autofix/AutofixContext.h"

#include <optional>
#include <string>

namespace corvanta {

// Ends the GitHub stage: checks past the caches what is still open on the head, gives the agent one
// chance to commit fixes it left uncommitted, then records the verdict and turns the loop off. No
// verdict while the pull request is closed, its head moves, or feedback is not ready; the verdict
// is never written over a record the user changed meanwhile.
void finishRemoteStage(const PullRequestAutomation& state, const PullRequestSummary& summary,
                       const std::string& head, const std::optional<AutofixDriver::Target>& target,
                       const AutofixContext& context);

} // namespace corvanta
