#pragma once

#include "CorvantaData/Autofix/AutofixContext.h"

#include <string>

namespace corvanta {

// Asks the agent of the round in flight, once per head, to commit the fixes it left uncommitted:
// the attempt gets `commitRequestedHead`, the record the event "commit:" + head, and the same
// attempt is delivered again as a commit-only prompt. Never repeated for a head.
void requestCommit(const AutofixAttempt& attempt, const std::string& head,
                   const AutofixDriver::Target& target, const AutofixContext& context);

} // namespace corvanta
