#pragma once

#include "CorvantaData/Autofix/AutofixContext.h"
#include "CorvantaData/Automation/AutofixCandidate.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"

#include <optional>
#include <string>

namespace corvanta {

// Whether the selected feedback of `state` (normally its stage selection) is complete enough to act
// on: the local review has finished, the review bot has reviewed the head, the required CI jobs
// have all reported. When not, the record's pending text says what the loop waits for (best-effort).
// A local collection that failed turns the loop off as failed and throws its failure text.
bool feedbackReady(const PullRequestAutomation& state, const PullRequestSummary& summary,
                   const std::optional<AutofixDriver::Target>& target, const AutofixContext& context,
                   bool fresh);

// The feedback new for `head`, source by source, merged into one candidate: CI failures, local
// findings, CodeRabbit summaries, review threads. None when there is nothing to send or GitHub's
// view does not match the head. Writes nothing.
std::optional<AutofixCandidate> candidate(const PullRequestAutomation& state,
                                          const PullRequestSummary& summary, const std::string& head,
                                          bool fresh, const AutofixDriver& driver);

// The work already in the worktree when a loop starts: open local findings, GitHub feedback at this
// head, or else uncommitted changes and local commits not yet sent (named by the worktree's
// revision). None when there is none or it was already sent.
std::optional<AutofixCandidate> existingCandidate(const PullRequestAutomation& state,
                                                  const PullRequestSummary& summary, const std::string& head,
                                                  const AutofixDriver::Target& target,
                                                  const AutofixDriver& driver);

// Whether `bot` has reviewed the summary's head. Asks the bot once per head: the request is
// recorded in the record (compare-and-set) before the bot is asked.
bool botReady(ReviewBot bot, const PullRequestAutomation& state, const PullRequestSummary& summary,
              const AutofixContext& context, bool fresh);

// "Waiting for Copilot’s review".
std::string waitingForReviewText(ReviewBot bot);

} // namespace corvanta
