#pragma once

#include "CorvantaData/Autofix/AutofixContext.h"
#include "CorvantaData/Automation/AutofixCandidate.h"

#include <set>
#include <string>

namespace corvanta {

// Starts a round with `candidate` when it still stands on fresh GitHub data: builds the attempt,
// admits it with `claim` and delivers it once. `committing` asks only for a commit of fixes already
// made. Anything that changed since the candidate was computed leaves "Waiting: head, permissions
// or feedback changed" and starts nothing.
void send(const AutofixCandidate& candidate, const PullRequestSummary& summary, const std::string& head,
          const AutofixDriver::Target& target, const AutofixContext& context, bool committing);

// Admits `attempt` in one store update, against the record as stored then: at most one attempt per
// record and per worktree, events never handed over twice, nothing the round was computed from
// (`settings`) changed. True when admitted; a failed write is thrown.
bool claim(const AutofixAttempt& attempt, const std::set<std::string>& events,
           const PullRequestAutomation& settings, const AutofixContext& context);

// Hands a claimed attempt's prompt to the agent, once: a failure is recorded, never retried.
void deliver(const AutofixAttempt& attempt, const std::string& prompt,
             const AutofixContext& context) noexcept;

} // namespace corvanta
