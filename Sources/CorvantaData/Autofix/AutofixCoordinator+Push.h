#pragma once

#include "CorvantaData/Autofix/AutofixContext.h"

#include <exception>
#include <optional>
#include <string>

namespace corvanta {

// Marks the GitHub conversations the agent reports as addressed for resolving after the next
// confirmed push, and the stored local review's findings as resolved, only while the round is still
// the record's and GitHub's head held still while the conversations were read.
void markAddressed(const AutofixAttempt& attempt, const AutofixResult& result, const AutofixContext& context);

// Marks the addressed findings of the local review the round worked on as resolved; a review made
// since the round started is left alone.
void markLocalAddressed(const AutofixAttempt& attempt, const AutofixResult& result,
                        const AutofixContext& context);

// Ends an accepted round: pushes its commit at most once, and only when automatic pushing is allowed
// and GitHub still shows the head the round started from; otherwise completes it with the reason. A
// failed push is stored for the user's retry and not passed on.
void push(const AutofixAttempt& attempt, const AutofixResult& result, const PullRequestSummary& summary,
          const AutofixDriver::Target& target, const AutofixContext& context);

// Stores a failed push of `attempt`'s `commit` (the error's own commit when it names one) and stops
// the loop, only while `attempt` is still the record's round.
void recordPushFailure(const AutofixAttempt& attempt, const std::string& commit, const std::exception& error,
                       const AutofixContext& context);

// Claims the round's one push in the store; false when the round is gone, already claimed or no
// longer allowed to push automatically.
bool claimPush(const AutofixAttempt& attempt, const std::string& pushKey, const AutofixContext& context);

// Ends the round stored under `key` with `message`, remembering what was pushed and from which head.
void complete(const std::string& key, const std::string& message, const MetadataStore& store,
              const std::optional<std::string>& pushedCommit, const std::optional<std::string>& previousHead);

// Compares GitHub's `head` with the pushed commit of `state`; false while GitHub still shows the head
// the push replaced, true once the outcome is written.
bool confirmPush(const PullRequestAutomation& state, const std::string& head, const AutofixContext& context);

} // namespace corvanta
