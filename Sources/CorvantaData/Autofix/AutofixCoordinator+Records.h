#pragma once

#include "CorvantaData/Autofix/AutofixContext.h"
#include "CorvantaData/Automation/AutofixAttempt.h"
#include "CorvantaData/Automation/PullRequestAutomation.h"

#include <functional>
#include <set>
#include <string>

namespace corvanta {

// A compare-and-set on the record a step works on. `change` runs inside one store update, under the
// store's process-wide lock, on the record stored under the context's key, and only when there is
// one; it sees the whole document for checks across records. It must decide and change in one go,
// call no store operation and run no process. Answers what `change` answered (false when the record
// is gone); a failed write is thrown.
bool changeRecord(
    const AutofixContext& context,
    const std::function<bool(PullRequestAutomation& stored, const AppMetadata& document)>& change);

// The same for notes that only say what the loop waits for: a failed write is ignored.
void noteRecord(const AutofixContext& context,
                const std::function<void(PullRequestAutomation& stored)>& change) noexcept;

// Every kind of a round is still switched on in the record (`unavailable` never is).
bool sourcesSelected(const PullRequestAutomation& record, const std::set<AutofixAttempt::Kind>& sources);

} // namespace corvanta
