#pragma once

#include "CorvantaData/Autofix/AutofixContext.h"

#include <optional>
#include <string>

namespace corvanta {

// One step of the loop for the record named by the context: checks the pull request against
// GitHub, confirms a push, then hands the record to `advance`. A missing record is left alone.
void reconcile(const AutofixContext& context);

// Stage dispatch for a record GitHub's `head` speaks for: the end of the GitHub stage, a new round
// or the round in flight.
void advance(const PullRequestAutomation& state, const PullRequestSummary& summary, const std::string& head,
             const AutofixContext& context);

// Starts a round when the agent is free and the stage's feedback is complete, or ends the stage
// when it has nothing left to do.
void gather(const PullRequestAutomation& state, const PullRequestSummary& summary,
            const AutofixDriver::Target& target, const AutofixContext& context);

// Gets the work already in the worktree sent and committed before fresh reviews run; stops the loop
// when the same work was already sent.
void prepareExistingWork(const PullRequestAutomation& state, const PullRequestSummary& summary,
                         const std::string& head, const AutofixDriver::Target& target,
                         const AutofixContext& context);

// Turns the loop off as failed: the existing work was already handed over.
void stopExistingWork(const AutofixContext& context);

// The round in flight: waits for the agent's turn and a fitting result, then closes the local round
// or pushes the GitHub round's commit.
void finish(const AutofixAttempt& attempt, const PullRequestSummary& summary,
            const AutofixDriver::Target& target, const AutofixContext& context);

// Closes a round of the local stage; reviews again while rounds remain, else ends the stage.
void finishLocal(const AutofixAttempt& attempt, const AutofixResult& result,
                 const PullRequestSummary& summary, const AutofixDriver::Target& target,
                 const AutofixContext& context);

// Ends the local stage and hands its fixes over to the GitHub stage (or ends a local-only loop).
void finishLocalStage(const PullRequestSummary& summary, const AutofixDriver::Target& target,
                      const AutofixContext& context);

} // namespace corvanta
