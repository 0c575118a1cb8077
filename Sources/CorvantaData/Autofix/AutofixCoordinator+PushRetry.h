#pragma once

#include "CorvantaData/Autofix/AutofixContext.h"

namespace corvanta {

// Watches a failed push on each refresh: records a push made by hand or a closed pull request, and
// pushes the same fix again once the user asked for it and the round's own agent session is idle.
void retryPush(const FailedAutofixPush& failed, const AutofixContext& context);

} // namespace corvanta
