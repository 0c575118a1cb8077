#pragma once

#include "CorvantaData/Autofix/AutofixContext.h"

#include <optional>
#include <string>

namespace corvanta {

// The agent's result for the round, when it fits the round and the worktree, with its commit
// replaced by the one that now stands for it. None while there is nothing to act on yet; may ask the
// agent to commit what it left uncommitted.
std::optional<AutofixResult> completedResult(const AutofixAttempt& attempt,
                                             const AutofixDriver::Target& target,
                                             const AutofixContext& context);

// The commit to use in place of `commit`: the worktree's head when it is that commit or has the same
// tree (rewritten without changing content, e.g. signed anew). Other work sends the loop back to
// existing work; none then, and when the head cannot be read.
std::optional<std::string> currentCommit(const std::string& commit, const AutofixDriver::Target& target,
                                         const AutofixContext& context);

// Between rounds: uncommitted changes, or local commits GitHub lacks. True when the record was
// handled here and must not be advanced in this refresh.
bool reconcileIdleChanges(const PullRequestAutomation& state,
                          const std::optional<AutofixDriver::Target>& target, const std::string& head,
                          const AutofixContext& context);

// Restarts an automatic loop (or one waiting for a requested push retry) at its existing-work
// stage, only when the stored record still equals `state` in every field.
void reconsiderChanges(const PullRequestAutomation& state, const AutofixContext& context);

} // namespace corvanta
